// Control characters in typed text on a terminal: which bytes become "?",
// on a UTF-8 terminal and on any other; and the exact bytes for a stream
// that is no terminal.
#include "host/shown_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace zr::host {
namespace {

struct ControlCase {
    std::string text;
    bool utf8;
    std::string shown;
};

TEST(WithoutControls, ReplacesEachControlCharacterByOneQuestionMark) {
    const ControlCase cases[] = {
        {"plain name.rgb", false, "plain name.rgb"},
        {"a\033[31mb\a", false, "a?[31mb?"},
        {std::string("n\0\x01\x1f\x20\x7e\x7f", 7), false, "n??? ~?"},
        {"tab\there\r\n", true, "tab?here??"},
        // U+0080, U+009B, U+009F: one "?" each on a UTF-8 terminal.
        {"x\xc2\x80y\xc2\x9bz\xc2\x9f", true, "x?y?z?"},
        // U+00A0 and other characters stay; so do C2 and a lone 9B.
        {"\xc2\xa0\xe5\x86\x99\xc2", true, "\xc2\xa0\xe5\x86\x99\xc2"},
        {"\x9b" "2J", true, "\x9b" "2J"},
        // Elsewhere the bytes are Shift-JIS: C2 9B is a katakana and a lead byte.
        {"x\xc2\x9b\x40", false, "x\xc2\x9b\x40"},
        {"\x83\x74\x83\x40\x83\x43\x83\x8b", false, "\x83\x74\x83\x40\x83\x43\x83\x8b"},
    };
    for (const ControlCase& c : cases) {
        EXPECT_EQ(without_controls(c.text, c.utf8), c.shown) << c.text << (c.utf8 ? " on UTF-8" : "");
    }
}

TEST(ShownText, IsExactOnAStreamThatIsNoTerminal) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    ASSERT_TRUE(file);
    const std::string text = "a\033]0;x\a\177\xc2\x9b";
    EXPECT_EQ(shown_text(file.get(), text), text);
}

}  // namespace
}  // namespace zr::host

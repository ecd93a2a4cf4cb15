// Output name completion: ".jpg" only without any dot, upper-casing of the
// last component unless disabled or a double-byte character is present
// (with UTF-8 names, a UTF-8 character beyond ASCII).
#include <gtest/gtest.h>

#include "jpeg/output_file.h"

namespace zr {
namespace {

TEST(CompleteOutputName, Rules) {
    struct Case {
        const char* name;
        bool uppercase;
        const char* expected;
        bool utf8_names = false;
    };
    const Case cases[] = {
        {"photo", true, "PHOTO.JPG"},
        {"out.jpeg", false, "out.jpeg"},
        {"out", true, "OUT.JPG"},
        {"..\\out", true, "..\\OUT"},
        {"images/photo", true, "images/PHOTO.JPG"},
        {"my.dir/photo", true, "my.dir/PHOTO"},
        {"\x83\x65st", true, "\x83\x65st.jpg"},   // double-byte character: left alone
        {"\xB1\xB2x", true, "\xB1\xB2X.JPG"},     // half-width katakana are single bytes
        {"a\xE0\x61", true, "a\xE0\x61.jpg"},
        // UTF-8 names. Without a UTF-8 locale, only the Shift-JIS rule: 0x9C
        // in "Ü" looks like a lead byte, "é" (C3 A9) does not.
        {"\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9", true, "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9.jpg"},
        {"caf\xC3\xA9", true, "CAF\xC3\xA9.JPG"},
        // With one, any UTF-8 name beyond ASCII is left alone.
        {"caf\xC3\xA9 2 a", true, "caf\xC3\xA9 2 a.jpg", true},
        {"dir/\xE5\x86\x99\xE7\x9C\x9F", true, "dir/\xE5\x86\x99\xE7\x9C\x9F.jpg", true},
        {"plain", true, "PLAIN.JPG", true},
        {"caf\xC3\xA9", false, "caf\xC3\xA9.jpg", true},
        // Bytes that are no UTF-8 fall back to the Shift-JIS rule.
        {"x\xB1y", true, "X\xB1Y.JPG", true},
        {"x\xC0\xAFy", true, "X\xC0\xAFY.JPG", true},  // overlong "/"
        {"x\xC3(", true, "X\xC3(.JPG", true},          // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(complete_output_name(c.name, c.uppercase, c.utf8_names), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zr

// Which names count as UTF-8 beyond ASCII: the test that keeps such a name's
// case under a UTF-8 locale.
#include "common/name_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zr {
namespace {

TEST(NonAsciiUtf8, AcceptsWellFormedTextOnly) {
    const struct {
        std::string_view name;
        bool accepted;
    } cases[] = {
        {"plain ascii", false},
        {"", false},
        {"caf\xC3\xA9", true},
        {"\xE5\x86\x99\xE7\x9C\x9F", true},     // three-byte characters
        {"\xF0\x9F\x93\xB7 x", true},           // four bytes, U+1F4F7
        {"\xF4\x8F\xBF\xBF", true},             // U+10FFFF, the last
        {"\xF4\x90\x80\x80", false},            // past U+10FFFF
        {"\xED\xA0\x80", false},                // a surrogate
        {"\xC1\xBF", false},                    // overlong two-byte form
        {"\xE0\x80\xAF", false},                // overlong three-byte form
        {"\xF0\x80\x80\xAF", false},            // overlong four-byte form
        {"caf\xC3", false},                     // cut short
        {"\xC3\xA9\x80", false},                // a stray continuation byte
        {"\x82\xA0", false},                    // Shift-JIS
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_non_ascii_utf8(c.name), c.accepted) << testing::PrintToString(c.name);
}

TEST(KeepsTypedCase, ShiftJisLeadBytesAlwaysUtf8OnlyWhenNamesAreUtf8) {
    EXPECT_TRUE(keeps_typed_case("\x83\x65", false));
    EXPECT_TRUE(keeps_typed_case("\x83\x65", true));
    EXPECT_FALSE(keeps_typed_case("caf\xC3\xA9", false));
    EXPECT_TRUE(keeps_typed_case("caf\xC3\xA9", true));
    EXPECT_FALSE(keeps_typed_case("cafe", true));
}

}  // namespace
}  // namespace zr

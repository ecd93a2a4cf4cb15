// ASCII case: only A-Z and a-z change, every other byte (digits, signs,
// bytes beyond ASCII) stays, and comparison folds letters alone.
#include "common/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zr {
namespace {

TEST(AsciiCase, OnlyLettersChangeOfAllBytes) {
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const bool upper = i >= 'A' && i <= 'Z';
        const bool lower = i >= 'a' && i <= 'z';
        EXPECT_EQ(is_ascii_letter(c), upper || lower) << i;
        EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(i + 32) : c) << i;
        EXPECT_EQ(ascii_upper(c), lower ? static_cast<char>(i - 32) : c) << i;
    }
}

TEST(AsciiCase, TextsConvertByteByByte) {
    const struct {
        std::string_view text;
        std::string_view lower;
        std::string_view upper;
    } cases[] = {
        {"Photo.Rgb", "photo.rgb", "PHOTO.RGB"},
        {"", "", ""},
        {"dir/x-9_@[`{", "dir/x-9_@[`{", "DIR/X-9_@[`{"},
        {"\x82\xa0\x83\x8a.jpg", "\x82\xa0\x83\x8a.jpg", "\x82\xa0\x83\x8a.JPG"},
        {"Ä.ä", "Ä.ä", "Ä.ä"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii_lower(c.text), c.lower) << c.text;
        EXPECT_EQ(ascii_upper(c.text), c.upper) << c.text;
    }
}

TEST(AsciiCase, EqualFoldingComparesLettersWithoutCase) {
    const struct {
        std::string_view a;
        std::string_view b;
        bool equal;
    } cases[] = {
        {"photo.rgb", "PHOTO.RGB", true},
        {"Photo.Rgb", "pHOTO.rGB", true},
        {"", "", true},
        {"photo", "photos", false},
        {"photos", "photo", false},
        {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are no letters
        {"@", "`", false},
        {"\xC4", "\xE4", false},  // nor are bytes beyond ASCII
        {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
        {std::string_view("a\0b", 3), "a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(equal_folding_ascii(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace zr

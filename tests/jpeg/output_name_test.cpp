// Output name completion: ".jpg" only without any dot, upper-casing of the
// last component unless disabled or a double-byte character is present.
#include <gtest/gtest.h>

#include "jpeg/output_file.h"

namespace zr {
namespace {

TEST(CompleteOutputName, Rules) {
    struct Case {
        const char* name;
        bool uppercase;
        const char* expected;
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(complete_output_name(c.name, c.uppercase), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zr

// The last dot of a name: the cut before it, the extension from it, and a
// new extension in its place.
#include "common/names.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zr {
namespace {

TEST(LastDot, CutsTheWholeNameAtItsLastDot) {
    const struct {
        std::string_view name;
        std::string_view before;
        std::string_view from;
    } cases[] = {
        {"photo.rgb", "photo", ".rgb"},
        {"photo", "photo", ""},
        {"", "", ""},
        {"PHOTO.", "PHOTO", "."},
        {".hidden", "", ".hidden"},
        {"a.b.c", "a.b", ".c"},
        // A dot in a directory counts like any other.
        {"old.dir\\photo", "old", ".dir\\photo"},
        {"../photo", ".", "./photo"},
        {"dir/cat.q0", "dir/cat", ".q0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(before_last_dot(c.name), c.before) << c.name;
        EXPECT_EQ(from_last_dot(c.name), c.from) << c.name;
        EXPECT_EQ(std::string(before_last_dot(c.name)) + std::string(from_last_dot(c.name)), c.name);
    }
}

TEST(LastDot, WithExtensionReplacesOrAppends) {
    const struct {
        std::string_view name;
        std::string_view extension;
        std::string_view result;
    } cases[] = {
        {"IMG\\CAT.RGB", ".FAL", "IMG\\CAT.FAL"},
        {"A.B\\CAT", ".IPR", "A.IPR"},
        {"photo", ".doc", "photo.doc"},
        {"SCAN.TIF", ".Q0", "SCAN.Q0"},
        {"x.", ".ipr", "x.ipr"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_extension(c.name, c.extension), c.result) << c.name;
}

}  // namespace
}  // namespace zr

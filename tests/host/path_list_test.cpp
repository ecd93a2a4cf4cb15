// PATH split as the shell splits it: at every colon, an empty entry being
// the current directory.
#include "host/path_list.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zr::host {
namespace {

TEST(PathDirectories, SplitsAtEveryColon) {
    const struct {
        std::string_view path;
        std::vector<std::string> dirs;
    } cases[] = {
        {"", {"."}},
        {"/bin", {"/bin"}},
        {"/a:/b", {"/a", "/b"}},
        {"/a::b", {"/a", ".", "b"}},
        {":/a:", {".", "/a", "."}},
        {":", {".", "."}},
        {".:rel/dir", {".", "rel/dir"}},
        // No drive letters, no ';' lists: those are the usage screen's rules.
        {"C:\\DOS;C:\\TOOLS", {"C", "\\DOS;C", "\\TOOLS"}},
        {"/with space/:/trailing/", {"/with space/", "/trailing/"}},
    };
    for (const auto& c : cases) EXPECT_EQ(path_directories(c.path), c.dirs) << c.path;
}

}  // namespace
}  // namespace zr::host

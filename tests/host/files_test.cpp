// Reading-side names are found with ASCII letters folded in the last path
// component only; exact names win.
#include "host/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace zr::host {
namespace {

TEST(ResolveReadPath, ExactNameWins) {
    test::TempDir dir;
    dir.write("photo.rgb", "a");
    dir.write("PHOTO.RGB", "b");
    EXPECT_EQ(resolve_read_path("photo.rgb"), "photo.rgb");
    EXPECT_EQ(resolve_read_path("PHOTO.RGB"), "PHOTO.RGB");
}

TEST(ResolveReadPath, FoldsLettersAndTakesFirstInByteOrder) {
    test::TempDir dir;
    dir.write("photo.Rgb", "a");
    dir.write("photo.rGB", "b");
    // "photo.Rgb" < "photo.rGB" in byte order ('R' 0x52 < 'r' 0x72).
    EXPECT_EQ(resolve_read_path("PHOTO.RGB"), "photo.Rgb");
    EXPECT_EQ(file_size("Photo.rgb"), 1);
}

TEST(ResolveReadPath, OnlyTheLastComponentIsFolded) {
    test::TempDir dir;
    std::filesystem::create_directory("Images");
    dir.write("Images/cat.ipr", "1 2 0 0");
    EXPECT_EQ(resolve_read_path("Images/CAT.IPR"), "Images/cat.ipr");
    EXPECT_EQ(resolve_read_path("images/CAT.IPR"), "images/CAT.IPR");
    EXPECT_FALSE(file_size("images/cat.ipr"));
}

TEST(ResolveReadPath, MissingNameIsReturnedUnchanged) {
    test::TempDir dir;
    EXPECT_EQ(resolve_read_path("none.rgb"), "none.rgb");
    EXPECT_FALSE(file_size("none.rgb"));
    EXPECT_EQ(resolve_read_path("nodir/none.rgb"), "nodir/none.rgb");
}

}  // namespace
}  // namespace zr::host

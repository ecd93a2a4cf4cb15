// Converter table matching, temporary names, and the PATH search of the
// usage screen.
#include "input/plugins.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace zr {
namespace {

// The third argument caps how many characters are compared, dot included. Within that cap both
// strings must end together: .P2 equals .p2 under a cap of 4, but .P2X and .TI fail because one
// string ends before the other. Beyond the cap nothing counts, so .RGBX passes as .RGB.
TEST(ExtensionMatches, FoldsLettersAndStopsAtTheCommonEnd) {
    EXPECT_TRUE(extension_matches(".rgb", ".RGB", 4));
    EXPECT_TRUE(extension_matches(".RGBX", ".RGB", 4));
    EXPECT_TRUE(extension_matches(".P2", ".p2", 4));
    EXPECT_FALSE(extension_matches(".P2X", ".P2", 4));
    EXPECT_TRUE(extension_matches(".q0", ".Q0", 3));
    EXPECT_FALSE(extension_matches(".TI", ".TIF", 4));
}

// A null entry covers both the directly read formats and unknown extensions such as .XYZ, so
// plugin_for alone does not tell a caller that a format is supported.
TEST(PluginFor, ChoosesTheConverter) {
    struct Case {
        const char* name;
        const char* program;  // nullptr: read directly
        const char* extra;
    };
    const Case cases[] = {
        {"PHOTO.rgb", nullptr, ""},
        {"PHOTO.Q0", nullptr, ""},
        {"SCAN.djp", nullptr, ""},
        {"PHOTO.tif", "TIF_PLUG.EXE", "L"},
        {"PHOTO.TIFF", "TIF_PLUG.EXE", "L"},
        {"PIC.p2", "P2DEC.EXE", "-H"},
        {"PIC.P2X", nullptr, ""},
        {"IMAGE.bmp", "BMP_PLUG.EXE", ""},
        {"IMAGE.png", "PNG_PLUG.EXE", ""},
        {"IMAGE.PNGX", "PNG_PLUG.EXE", ""},  // four characters are compared
        {"IMAGE.pnm", "PNM_PLUG.EXE", ""},
        {"IMAGE.PPM", "PNM_PLUG.EXE", ""},
        {"IMAGE.pgm", "PNM_PLUG.EXE", ""},
        {"IMAGE.Pbm", "PNM_PLUG.EXE", ""},
        {"IMAGE.pam", "PNM_PLUG.EXE", ""},
        {"IMAGE.PN", nullptr, ""},
        {"PHOTO.XYZ", nullptr, ""},
        {"dir.tif/PHOTO", "TIF_PLUG.EXE", "L"},  // the last dot of the whole name decides
    };
    for (const auto& c : cases) {
        const PluginEntry* entry = plugin_for(c.name);
        if (c.program == nullptr) {
            EXPECT_EQ(entry, nullptr) << c.name;
            continue;
        }
        // Stops the test before a null entry is dereferenced below.
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->program, c.program);
        EXPECT_EQ(plugin_extra_argument(*entry), c.extra);
    }
}

// An empty setting counts as unset and leaves a bare relative prefix. A slash, a backslash or a
// drive colon at the end already separates, so no slash is added after them.
TEST(TempDirPrefix, SeparatorOnlyWhenNeeded) {
    EXPECT_EQ(temp_dir_prefix(nullptr), "zr-");
    EXPECT_EQ(temp_dir_prefix(""), "zr-");
    EXPECT_EQ(temp_dir_prefix("/tmp"), "/tmp/zr-");
    EXPECT_EQ(temp_dir_prefix("/tmp/"), "/tmp/zr-");
    EXPECT_EQ(temp_dir_prefix("C:\\TEMP\\"), "C:\\TEMP\\zr-");
    EXPECT_EQ(temp_dir_prefix("D:"), "D:zr-");
}

TEST(ConverterDirSetting, TmpThenTmpdirThenNone) {
    struct Case {
        const char* tmp;
        const char* tmpdir;
        const char* chosen;
    };
    for (const Case& c : {Case{"/a", "/b", "/a"}, Case{nullptr, "/b", "/b"}, Case{"", "/b", "/b"},
                          Case{"/a", nullptr, "/a"}, Case{nullptr, nullptr, nullptr}, Case{"", "", nullptr}}) {
        const char* chosen = converter_dir_setting(c.tmp, c.tmpdir);
        // Null pointers are turned into a printable word first, because a std::string must not be
        // built from null.
        EXPECT_EQ(chosen == nullptr ? "(none)" : std::string(chosen), c.chosen == nullptr ? "(none)" : c.chosen)
            << (c.tmp ? c.tmp : "unset") << " " << (c.tmpdir ? c.tmpdir : "unset");
    }
}

// The two copies hold different bytes, so the byte read tells which directory won. Directory a
// exists but lacks the file and is passed over; b, written with a trailing slash, comes before c
// and gives 'x'. The caller closes the returned stream.
TEST(SearchPath, FindsTheFirstDirectoryHoldingTheFile) {
    const auto dir = test::TempDir::entered();
    std::filesystem::create_directories("a");
    std::filesystem::create_directories("b");
    std::filesystem::create_directories("c");
    dir.write("b/P2DEC.EXE", "x");
    dir.write("c/P2DEC.EXE", "y");
    const std::string base = dir.path().string();
    const std::string list = base + "/a;" + base + "/b/;" + base + "/c";
    std::FILE* f = search_path(list, "P2DEC.EXE", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'x');
    std::fclose(f);
    EXPECT_EQ(search_path(list, "TIF_PLUG.EXE", "rb"), nullptr);
    // ':' ends an entry too, except as a drive letter's colon.
    f = search_path(base + "/a:" + base + "/c", "P2DEC.EXE", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'y');
    std::fclose(f);
}

TEST(SearchPath, AnOverlongEntryEndsTheSearch) {
    const auto dir = test::TempDir::entered();
    dir.write("P2DEC.EXE", "x");
    // An entry of 260 characters is not skipped but stops the search: the current directory holds
    // the file, yet is found only when it is listed before the long entry.
    const std::string longest(260, 'd');
    EXPECT_EQ(search_path(longest + ";.", "P2DEC.EXE", "rb"), nullptr);
    std::FILE* f = search_path(".;" + longest, "P2DEC.EXE", "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

// PATH belongs to the whole process, so it is put back at the end. The checks use EXPECT, which
// lets the test run on to that line after a failure.
TEST(ListPlugins, NamesTheInstalledConvertersInTableOrder) {
    const auto dir = test::TempDir::entered();
    std::filesystem::create_directories("bin");
    const std::string bin = (dir.path() / "bin").string();
    const char* saved = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string saved_path = saved ? saved : "";
    setenv("PATH", bin.c_str(), 1);
    EXPECT_EQ(list_plugins(), "");
    dir.write("bin/P2DEC.EXE", "x");
    EXPECT_EQ(list_plugins(), "P2");
    // BMP is created before TIF, yet the list reads TIF/P2/BMP, so the order comes from neither
    // creation nor the alphabet.
    dir.write("bin/BMP_PLUG.EXE", "x");
    dir.write("bin/TIF_PLUG.EXE", "x");
    EXPECT_EQ(list_plugins(), "TIF/P2/BMP");
    dir.write("TIF_PLUG.EXE", "x");  // current directory only: not listed
    setenv("PATH", (bin + "/none").c_str(), 1);
    EXPECT_EQ(list_plugins(), "");
    setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace zr

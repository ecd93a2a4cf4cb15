// Batch runs end to end: many conversions at once in one directory with one
// TMP each get their own picture, and a shell loop that feeds zr names on
// its standard input converts every file.
#include <gtest/gtest.h>

#include <memory>

#include "fake_plugin.h"
#include "harness.h"
#include "images.h"
#include "scenes.h"

namespace zr::e2e {
namespace {

class ConversionsAtOnce : public ::testing::TestWithParam<int> {};

// Each "TIFF" holds a .DJP of its own colour, which the converter copies to
// the temporary name and then lingers, so that the runs overlap.
TEST_P(ConversionsAtOnce, EachGetItsOwnPicture) {
    const int count = GetParam();
    TempDir dir;
    install_plugin(dir / "bin", {"TIF_PLUG.EXE", {}, 0, "/bin/cat \"$2\" > \"$3\"; /bin/sleep 0.2"}, dir / "plugin.log");
    fs::create_directory(dir / "tmp");
    const Environment env = {{"PATH", (dir / "bin").string()}, {"TMP", (dir / "tmp").string()}};
    auto name = [](int i, const char* ext) {
        std::string n = "P";
        n += std::to_string(i);
        n += ext;
        return n;
    };
    for (int i = 0; i < count; ++i) {
        const auto level = static_cast<uint8_t>(20 * i);
        write_file(dir / name(i, ".TIF"), djp_bytes(uniform(24, 16, level, static_cast<uint8_t>(220 - level), 90)));
    }
    std::vector<Bytes> serial;
    for (int i = 0; i < count; ++i) {
        const RunResult r = run_zr(dir, {name(i, ".TIF")}, env);
        ASSERT_EQ(r.exit_code, 0) << show(r.out);
        serial.push_back(read_file(dir / name(i, ".JPG")));
        fs::remove(dir / name(i, ".JPG"));
    }
    for (std::size_t i = 1; i < serial.size(); ++i) ASSERT_NE(serial[i], serial[i - 1]) << "pictures not distinct";

    std::vector<std::unique_ptr<Child>> runs;
    for (int i = 0; i < count; ++i) {
        const std::vector<std::string> args = {name(i, ".TIF")};
        runs.push_back(std::make_unique<Child>(zr_exe(), args, zr_options(dir, env)));
    }
    for (int i = 0; i < count; ++i) {
        const RunResult r = runs[static_cast<std::size_t>(i)]->finish();
        EXPECT_EQ(r.exit_code, 0) << i << show(r.out);
        ASSERT_TRUE(fs::exists(dir / name(i, ".JPG"))) << i;
        EXPECT_EQ(read_file(dir / name(i, ".JPG")), serial[static_cast<std::size_t>(i)]) << i << ": another run's picture";
    }
    EXPECT_EQ(list_dir(dir / "tmp"), std::set<std::string>{});
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Runs, ConversionsAtOnce, ::testing::Values(3, 8));

TEST(ShellLoop, ReadingNamesFromStandardInputConvertsEveryFile) {
    TempDir dir;
    const std::vector<std::string> stems = {"one", "two", "three"};
    std::string list;
    for (const std::string& stem : stems) {
        write_rgb_input(dir.path(), stem, gradient(32, 40));
        list += stem + "\n";
    }
    write_text(dir / "list.txt", list);
    const RunResult r =
        run_shell(dir, "while read f; do \"$ZR\" -2 -p \"$f\" > /dev/null || echo \"failed: $f\"; done < list.txt");
    EXPECT_EQ(r.out, "");
    for (const std::string stem : {"ONE", "TWO", "THREE"}) EXPECT_TRUE(fs::exists(dir / (stem + ".JPG"))) << stem;
}

}  // namespace
}  // namespace zr::e2e

// The .DJP writer: the exact header and row placement, and that a failed or
// incomplete conversion leaves no file behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "common/djp_writer.h"
#include "support.h"

namespace zr::test {
namespace {

TEST(DjpWriter, RowsDeliveredBottomFirstLandTopFirst) {
    TempDir dir;
    const auto target = dir / "ZRENCIMG.DJP";
    const int32_t w = 3;
    const int32_t h = 4;
    Bytes rgb;
    for (int i = 0; i < w * h * 3; ++i) rgb.push_back(static_cast<uint8_t>(i * 7));
    {
        DjpWriter writer(target.string());
        ASSERT_TRUE(writer.begin(w, h).ok());
        // Bottom row alone, then two rows at once, then the top row twice
        // (the later delivery counts).
        const auto row = [&](int32_t y) { return std::span<const uint8_t>(rgb).subspan(static_cast<std::size_t>(y * w * 3)); };
        ASSERT_TRUE(writer.put_rows(3, 1, row(3)).ok());
        ASSERT_TRUE(writer.put_rows(1, 2, row(1)).ok());
        const Bytes junk(static_cast<std::size_t>(w * 3), 0xEE);
        ASSERT_TRUE(writer.put_rows(0, 1, junk).ok());
        ASSERT_TRUE(writer.put_rows(0, 1, row(0)).ok());
        EXPECT_FALSE(std::filesystem::exists(target)) << "visible before commit";
        ASSERT_TRUE(writer.commit().ok());
    }
    EXPECT_EQ(read_file(target), djp_bytes(w, h, rgb));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"ZRENCIMG.DJP"});
}

TEST(DjpWriter, ReplacesAnOlderFileOnlyOnSuccess) {
    TempDir dir;
    const auto target = dir / "out.djp";
    write_file(target, Bytes{'o', 'l', 'd'});
    const Bytes row{1, 2, 3};
    {
        DjpWriter failed(target.string());
        ASSERT_TRUE(failed.begin(1, 2).ok());
        ASSERT_TRUE(failed.put_rows(0, 1, row).ok());
        // Abandoned half-way, as a reader error would.
    }
    EXPECT_EQ(read_file(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.djp"});
    DjpWriter writer(target.string());
    ASSERT_TRUE(writer.begin(1, 1).ok());
    ASSERT_TRUE(writer.put_rows(0, 1, row).ok());
    ASSERT_TRUE(writer.commit().ok());
    EXPECT_EQ(read_file(target), djp_bytes(1, 1, row));
}

// Begins a conversion, then is interrupted in the middle of it.
[[noreturn]] void convert_until_interrupted(const std::string& target, int sig) {
    DjpWriter writer(target);
    if (!writer.begin(2, 2).ok()) std::_Exit(3);
    const Bytes row{1, 2, 3, 4, 5, 6};
    if (!writer.put_rows(0, 1, row).ok()) std::_Exit(4);
    std::raise(sig);
    std::_Exit(5);
}

// An interrupt (the terminal's Ctrl-C reaches the whole job) in the middle
// of a conversion ends the converter without leaving its part file.
TEST(DjpWriterDeathTest, InterruptRemovesThePartFile) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must write into this test's directory
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        const std::string target = (dir / "ZRENCIMG.DJP").string();
        EXPECT_EXIT(convert_until_interrupted(target, sig), ::testing::KilledBySignal(sig), "");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << sig;
    }
}

TEST(DjpWriter, RefusesToCommitAnIncompleteImage) {
    TempDir dir;
    const auto target = dir / "out.djp";
    DjpWriter writer(target.string());
    ASSERT_TRUE(writer.begin(2, 3).ok());
    const Bytes row(6, 9);
    ASSERT_TRUE(writer.put_rows(0, 1, row).ok());
    ASSERT_TRUE(writer.put_rows(2, 1, row).ok());
    EXPECT_EQ(writer.put_rows(3, 1, row).error, PlugError::write_output);
    EXPECT_EQ(writer.put_rows(1, 1, Bytes(5, 0)).error, PlugError::write_output) << "short row";
    EXPECT_EQ(writer.commit().error, PlugError::write_output);
    EXPECT_TRUE(dir.entries().empty());
}

TEST(DjpWriter, ReportsADirectoryThatDoesNotExist) {
    TempDir dir;
    DjpWriter writer((dir / "no" / "such" / "out.djp").string());
    const PlugResult result = writer.begin(1, 1);
    EXPECT_EQ(result.error, PlugError::write_output);
    EXPECT_NE(result.detail.find("out.djp"), std::string::npos);
}

}  // namespace
}  // namespace zr::test

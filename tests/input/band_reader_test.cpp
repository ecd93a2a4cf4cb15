// The band reader through a real file: every pixel of a scan in MCU order,
// edge replication to the right and below, the .DJP header skipped, a
// second scan that sees the same pixels, and input that ends too soon.
#include "input/band_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "common/djp_header.h"
#include "common/image.h"
#include "common/run_state.h"
#include "common/settings.h"
#include "messages.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

// Every pixel tells where it is.
Pixel pixel_at(int x, int y) {
    return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x * 7 + y * 3) & 0xFF)};
}

std::string raster(int width, int height) {
    std::string bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Pixel p = pixel_at(x, y);
            bytes += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
        }
    }
    return bytes;
}

class BandReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_settings_ = settings;
        run.quiet_progress = true;  // no percentage scale in the test output
    }
    void TearDown() override {
        close_input();
        release_row_band();
        settings = saved_settings_;
        geometry = {};
        run = {};
    }

    void open(const std::string& name) {
        settings.input_name = (dir_.path() / name).string();
        prepare_input();
    }

    // One scan as the MCU builders make it: MCU rows of mcu_height pixel rows,
    // MCUs of mcu_width columns, each area row fetched 8 pixels at a time.
    void expect_scan(int width, int height, int mcu_width, int mcu_height) {
        const int across = (width + mcu_width - 1) / mcu_width;
        const int rows = (height + mcu_height - 1) / mcu_height;
        std::array<Pixel, 8> got;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < across; ++c) {
                for (int area_y = 0; area_y < mcu_height; area_y += 8) {
                    for (int area_x = 0; area_x < mcu_width; area_x += 8) {
                        for (int dy = 0; dy < 8; ++dy) {
                            const int x0 = c * mcu_width + area_x;
                            const int y = r * mcu_height + area_y + dy;
                            fetch_row8(static_cast<int16_t>(x0), static_cast<int16_t>(y), got);
                            for (int k = 0; k < 8; ++k) {
                                const int x = std::min(x0 + k, width - 1);
                                const Pixel want = pixel_at(x, std::min(y, height - 1));
                                ASSERT_EQ(got[static_cast<std::size_t>(k)].r, want.r) << x0 + k << "," << y;
                                ASSERT_EQ(got[static_cast<std::size_t>(k)].g, want.g) << x0 + k << "," << y;
                                ASSERT_EQ(got[static_cast<std::size_t>(k)].b, want.b) << x0 + k << "," << y;
                            }
                        }
                    }
                }
            }
        }
    }

    test::TempDir dir_ = test::TempDir::entered();

private:
    EncoderSettings saved_settings_;
};

TEST_F(BandReaderTest, ScansReplicateTheLastColumnAndRow) {
    const struct {
        int width, height, mcu_width, mcu_height;
    } cases[] = {{20, 20, 16, 16}, {20, 20, 16, 8}, {1, 1, 8, 8}, {17, 9, 8, 8}, {33, 47, 16, 16}, {8, 16, 8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        dir_.write("IMG.RGB", raster(c.width, c.height));
        dir_.write("IMG.IPR", std::to_string(c.width) + " " + std::to_string(c.height) + " 0 0");
        open("IMG.RGB");
        expect_scan(c.width, c.height, c.mcu_width, c.mcu_height);
        rewind_input();
        expect_scan(c.width, c.height, c.mcu_width, c.mcu_height);  // the second pass
        close_input();
    }
}

TEST_F(BandReaderTest, DjpHeaderIsSkippedAndEachScanStartsAtItsFirstPixel) {
    dir_.write("IMG.DJP", test::text_of(djp_header(21, 35)) + raster(21, 35));
    open("IMG.DJP");
    EXPECT_EQ(geometry.header_length, 12);
    expect_scan(21, 35, 16, 16);
    // No rewind: the band for row 0 of a .DJP input seeks to byte 12 itself.
    expect_scan(21, 35, 16, 8);
}

TEST_F(BandReaderTest, DataAfterTheImageIsIgnored) {
    dir_.write("IMG.RGB", raster(17, 20) + std::string(1000, '\x55'));
    dir_.write("IMG.IPR", "17 20 0 0");
    open("IMG.RGB");
    expect_scan(17, 20, 16, 16);
}

// A row missing in full (at a band boundary or inside a band) or in part
// ends the run: stale rows would encode a wrong picture.
TEST_F(BandReaderTest, ShortImageDataEndsTheRun) {
    const struct {
        const char* label;
        std::size_t bytes;
    } cases[] = {{"a band short", 3 * 17 * 16}, {"a row short", 3 * 17 * 19}, {"part of a row", 3 * 17 * 19 + 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dir_.write("IMG.RGB", raster(17, 20).substr(0, c.bytes));
        dir_.write("IMG.IPR", "17 20 0 0");
        open("IMG.RGB");
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                expect_scan(17, 20, 16, 16);
            },
            testing::ExitedWithCode(1), testing::HasSubstr(msg::image_data_short));
        close_input();
    }
}

}  // namespace
}  // namespace zr

// The read stage through a real file: every pixel of each band's rows, the
// .DJP header skipped, a second pass that sees the same pixels, and a short file
// charged to the 16-row load that holds its first missing row.
#include "scan/band_read.h"

#include <gtest/gtest.h>

#include <string>

#include "input/raster_input.h"
#include "quant/frame_config.h"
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

std::string djp_header(int width, int height) {
    std::string h = "DJ505J";
    for (int v : {width, height, 24}) h += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    return h;
}

ScanPlan plan_for(const ImageGeometry& geometry, uint8_t ratio) {
    EncoderSettings settings;
    settings.sampling_ratio = ratio;
    return prepare_scan(make_frame_config(settings), geometry, false);
}

// The input the bands read from.
InputFiles input;

class BandReadTest : public ::testing::Test {
protected:
    void TearDown() override { close_input(input); }

    ImageGeometry open(const std::string& name) {
        testing::internal::CaptureStdout();  // the input's announcement
        const ImageGeometry geometry = prepare_input(input, (dir_.path() / name).string());
        testing::internal::GetCapturedStdout();
        return geometry;
    }

    // One pass as the layouts see it: every MCU area row of every band,
    // 8 pixels at a time, with bands of `band_pixels` pixels.
    static void expect_pass(const ScanPlan& plan, int64_t band_pixels) {
        const BandLayout layout = band_layout(plan, band_pixels);
        const int width = plan.geometry.width;
        const int height = plan.geometry.height;
        Band band;
        for (int32_t b = 0; b < layout.band_count; ++b) {
            assign_band(band, plan, layout, b);
            read_band(band, input.stream.get(), plan);
            ASSERT_EQ(band.stop, ReadStop::none);
            // The rows of the image the band covers, each whole, in order.
            ASSERT_GE(band.pixels.size(), 3 * static_cast<std::size_t>(band.pixel_rows) * static_cast<std::size_t>(width));
            for (int32_t row = 0; row < band.pixel_rows; ++row) {
                const int y = band.first_pixel_row + row;
                ASSERT_LT(y, height);
                for (int x = 0; x < width; ++x) {
                    const uint8_t* have = &band.pixels[3 * (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                                                            static_cast<std::size_t>(x))];
                    const Pixel want = pixel_at(x, y);
                    ASSERT_TRUE(have[0] == want.r && have[1] == want.g && have[2] == want.b)
                        << x << "," << y << " in band " << b;
                }
            }
        }
    }

    test::TempDir dir_;
};

TEST_F(BandReadTest, PassesReadEveryRowOfTheirBands) {
    const struct {
        int width, height;
        uint8_t ratio;
        int64_t band_pixels;
    } cases[] = {{20, 20, 4, 1}, {20, 20, 2, 1}, {1, 1, 4, 1}, {17, 9, 1, 1}, {33, 47, 4, 600}, {8, 16, 1, 1},
                 {9, 70, 2, 200}, {30, 100, 4, 1 << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        dir_.write("IMG.RGB", raster(c.width, c.height));
        dir_.write("IMG.IPR", std::to_string(c.width) + " " + std::to_string(c.height) + " 0 0");
        const ImageGeometry geometry = open("IMG.RGB");
        const ScanPlan plan = plan_for(geometry, c.ratio);
        expect_pass(plan, c.band_pixels);
        expect_pass(plan, c.band_pixels);  // the second pass: every read is at its own place
        close_input(input);
    }
}

TEST_F(BandReadTest, DjpHeaderIsSkippedAndEachPassStartsAtItsFirstPixel) {
    dir_.write("IMG.DJP", djp_header(21, 35) + raster(21, 35));
    const ImageGeometry geometry = open("IMG.DJP");
    EXPECT_EQ(geometry.header_length, 12);
    expect_pass(plan_for(geometry, 4), 1);
    // No rewind: every band reads at its place in the file, past the header.
    expect_pass(plan_for(geometry, 2), 1000);
}

TEST_F(BandReadTest, DataAfterTheImageIsIgnored) {
    dir_.write("IMG.RGB", raster(17, 20) + std::string(1000, '\x55'));
    dir_.write("IMG.IPR", "17 20 0 0");
    const ImageGeometry geometry = open("IMG.RGB");
    expect_pass(plan_for(geometry, 4), 1);
}

// A band is at least one MCU row and always whole 16-row loads.
TEST(BandLayout, WholeLoadsOfTheInput) {
    struct Case {
        int16_t width, height;
        uint8_t ratio;
        int64_t target;
        int16_t rows_per_band;
        int32_t bands;
    };
    const Case cases[] = {{100, 100, 2, 1, 2, 7},        {100, 100, 4, 1, 1, 7},
                          {100, 100, 2, 100 * 48, 6, 3},  {100, 100, 4, 100 * 48, 3, 3},
                          // No taller than the image, in whole loads.
                          {100, 8, 2, 1 << 20, 2, 1},     {100, 40, 4, 1 << 20, 3, 1},
                          {4000, 3000, 2, 128 * 1024, 4, 94}, {4000, 3000, 2, 1 << 30, 376, 1}};
    for (const Case& c : cases) {
        const ImageGeometry geometry{c.width, c.height, 0};
        const BandLayout layout = band_layout(plan_for(geometry, c.ratio), c.target);
        EXPECT_EQ(layout.mcu_rows_per_band, c.rows_per_band) << c.width << "x" << c.height << " target " << c.target;
        EXPECT_EQ(layout.band_count, c.bands) << c.width << "x" << c.height << " target " << c.target;
    }
}

// The rows before the load that failed are whole and usable; the band
// records which load it was.
TEST_F(BandReadTest, ShortFileStopsAtTheLoadOfTheFirstMissingRow) {
    const struct {
        const char* label;
        std::size_t bytes;
        int32_t band;
        int32_t stop_row;
        int16_t complete_rows;
    } cases[] = {{"a load short", 3 * 17 * 16, 1, 16, 0},
                 {"a row short", 3 * 17 * 19, 1, 16, 0},
                 {"part of a row", 3 * 17 * 19 + 4, 1, 16, 0},
                 {"part of the first row", 5, 0, 0, 0},
                 {"the last row of the first load", 3 * 17 * 15, 0, 0, 0},
                 {"inside a band of two loads", 3 * 17 * 50, 1, 48, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dir_.write("IMG.RGB", raster(17, 70).substr(0, c.bytes));
        dir_.write("IMG.IPR", "17 70 0 0");
        const ImageGeometry geometry = open("IMG.RGB");
        const ScanPlan plan = plan_for(geometry, 2);  // 8-row MCUs
        // Bands of two loads (four MCU rows) for the last case, one load otherwise.
        const BandLayout layout = band_layout(plan, c.stop_row == 48 ? 17 * 32 : 1);
        Band band;
        for (int32_t b = 0; b <= c.band; ++b) {
            assign_band(band, plan, layout, b);
            read_band(band, input.stream.get(), plan);
            if (b < c.band) {
                ASSERT_EQ(band.stop, ReadStop::none) << "band " << b;
            }
        }
        EXPECT_EQ(band.stop, ReadStop::short_data);
        EXPECT_EQ(band.stop_row, c.stop_row);
        EXPECT_EQ(band.complete_mcu_rows, c.complete_rows);
        close_input(input);
    }
}

}  // namespace
}  // namespace zr

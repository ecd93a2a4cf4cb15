// APP0 and the preview thumbnail: geometry rules, the segment bytes, the box
// filter over a real input file, and the ways the thumbnail pass ends a run.
#include "jpeg/app0.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/fixed_point.h"
#include "common/image.h"
#include "common/settings.h"
#include "entropy/output_buffer.h"
#include "input/raster_input.h"
#include "messages.h"
#include "support/run_end.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

TEST(ThumbnailGeometry, Examples) {
    struct Case {
        int16_t width, height, target;
        bool explicit_target;
        int16_t divisor, thumb_width, thumb_height;
    };
    const Case cases[] = {
        {640, 400, 50, false, 10, 64, 40},   // a tenth of the width is near the target
        {1024, 768, 50, false, 21, 48, 36},  // 102 is too wide for the automatic target
        {200, 100, 50, false, 4, 50, 25},    // 20 is too narrow
        {640, 480, 80, true, 8, 80, 60},
        {640, 480, 160, true, 4, 160, 120},
        {320, 3000, 50, false, 12, 26, 250},  // the height rule
        {999, 999, 50, false, 10, 99, 99},
        {1000, 5, 50, false, 20, 50, 0},      // fewer rows than the divisor
        {51, 40, 10, true, 6, 8, 6},          // 5.1 + 0.9 reaches 6 exactly
        {3, 7, 50, false, 1, 3, 7},           // the target rule alone would give 0
        {1, 1, 255, true, 1, 1, 1},
        {300, 2600, 50, false, 11, 27, 236},  // 260 rows after the height rule
        {280, 30, 255, true, 2, 140, 15},     // 280 columns at divisor 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " target " << c.target);
        const ThumbnailGeometry g =
            thumbnail_geometry(c.width, c.height, c.target, c.explicit_target);
        EXPECT_EQ(g.divisor, c.divisor);
        EXPECT_EQ(g.width, c.thumb_width);
        EXPECT_EQ(g.height, c.thumb_height);
        EXPECT_EQ(g.size_bytes, 3 * c.thumb_width * c.thumb_height);
    }
}

// The target rule in floating point must agree with its exact integer form
// (10 W + 9 T) div (10 T) wherever nothing else adjusts the divisor.
TEST(ThumbnailGeometry, TargetRuleMatchesIntegerForm) {
    for (int32_t w = 1; w <= 32767; ++w) {
        for (int32_t t = 1; t <= 255; ++t) {
            const int32_t exact = std::max((10 * w + 9 * t) / (10 * t), 1);
            if (w / exact > 255) continue;  // the one-byte limit takes over
            const ThumbnailGeometry g = thumbnail_geometry(i16(w), 1, i16(t), true);
            ASSERT_EQ(g.divisor, exact) << w << " / " << t;
        }
    }
}

TEST(ThumbnailGeometry, AlwaysBuildableAndDescribable) {
    for (int32_t w = 1; w <= 32767; ++w) {
        for (int16_t h : {int16_t{1}, int16_t{255}, int16_t{256}, int16_t{2600}, int16_t{32767}}) {
            for (int16_t t : {int16_t{1}, int16_t{10}, int16_t{50}, int16_t{255}}) {
                for (bool explicit_target : {false, true}) {
                    const ThumbnailGeometry g = thumbnail_geometry(i16(w), h, t, explicit_target);
                    ASSERT_GE(g.divisor, 1) << w << "x" << h << " target " << t;
                    ASSERT_LE(g.width, 255) << w << "x" << h << " target " << t;
                    ASSERT_LE(g.height, 255) << w << "x" << h << " target " << t;
                    ASSERT_EQ(g.width, w / g.divisor);
                    ASSERT_EQ(g.height, h / g.divisor);
                }
            }
        }
    }
}

// What write_app0 is given.
EncoderSettings settings;
ImageGeometry geometry;
OutputBuffer output_buffer;
ProgressScale progress;
InputFiles input;

void write_app0() {
    WorkerPool pool(1);
    write_app0(output_buffer, input, settings, geometry, progress, pool);
}

class App0Test : public ::testing::Test {
protected:
    void SetUp() override {
        saved_settings_ = settings;
        saved_geometry_ = geometry;
        output_buffer.fill = 0;
        progress = ProgressScale{};
        progress.tick_interval = 1;
    }
    void TearDown() override {
        close_input(input);
        settings = saved_settings_;
        geometry = saved_geometry_;
        output_buffer.fill = 0;
    }

    // Opens an .RGB input of the given size (its sidecar says so), holding
    // pixels; pixels may hold fewer rows than the size says.
    void open_image(int16_t width, int16_t height, const std::vector<uint8_t>& pixels) {
        dir_.write("IMG.RGB", std::string(pixels.begin(), pixels.end()));
        dir_.write("IMG.IPR", std::to_string(width) + " " + std::to_string(height) + " 0 0\n");
        settings.input_name = (dir_.path() / "IMG.RGB").string();
        geometry = prepare_input(input, settings.input_name);
    }

    static std::vector<uint8_t> written() {
        return {output_buffer.bytes.begin(), output_buffer.bytes.begin() + output_buffer.fill};
    }

    static void use_preview(int16_t target, bool explicit_target) {
        settings.embed_preview = true;
        settings.preview_width = target;
        settings.preview_width_explicit = explicit_target;
    }

    test::TempDir dir_ = test::TempDir::entered();

private:
    EncoderSettings saved_settings_;
    ImageGeometry saved_geometry_;
};

// The 18 bytes up to the thumbnail pixels.
std::vector<uint8_t> app0_header(uint16_t length, uint8_t thumb_width, uint8_t thumb_height) {
    return {0xFF, 0xE0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
            0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
            thumb_width, thumb_height};
}

void append(std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> more) {
    for (uint8_t b : more) bytes.push_back(b);
}

TEST_F(App0Test, WithoutPreview) {
    settings.embed_preview = false;
    write_app0();
    const std::vector<uint8_t> expected = {0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00,
                                           0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(app0_header(16, 0, 0), expected);
}

// 305 x 15 keeps divisor 10: one band of ten rows, 30 boxes; columns 300..304
// and rows 10..14 complete no box and must not show.
TEST_F(App0Test, BoxFilterDividesEachSampleBeforeSumming) {
    const int16_t width = 305, height = 15;
    std::vector<uint8_t> pixels(3 * width * height, 255);
    const auto set = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &pixels[static_cast<std::size_t>(3 * (width * y + x))];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    };
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 300; ++x) {
            switch (x / 10) {
                case 0: set(x, y, 200, 255, 128); break;
                case 1: set(x, y, 255, 128, 200); break;
                case 2:  // 9 and 19 alternate: 0 + 1 per pair of samples, not their mean
                    set(x, y, (x + y) % 2 ? 19 : 9, 0, 1);
                    break;
                default: set(x, y, 100, 50, 30); break;
            }
        }
    }
    open_image(width, height, pixels);
    use_preview(50, false);
    write_app0();

    std::vector<uint8_t> expected = app0_header(16 + 90, 30, 1);
    append(expected, {200, 250, 120, 250, 120, 200, 5, 0, 0});
    for (int j = 3; j < 30; ++j) append(expected, {100, 50, 30});
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(std::ftell(input.stream.get()), 0) << "the input stream is not moved";
}

TEST_F(App0Test, FewerRowsThanTheDivisorGiveAnEmptyThumbnail) {
    const int16_t width = 1000, height = 5;
    open_image(width, height, std::vector<uint8_t>(3 * width * height, 7));
    use_preview(50, false);
    write_app0();
    EXPECT_EQ(written(), app0_header(16, 50, 0));
}

using App0DeathTest = App0Test;

// Console lines go to standard output; a death test only sees standard error.
void stdout_to_stderr() {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

TEST_F(App0DeathTest, TooLargeThumbnailEndsTheRun) {
    geometry.width = 999;
    geometry.height = 999;
    use_preview(50, false);
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            test::end_as_the_program_does([] { write_app0(); });
        },
        testing::ExitedWithCode(1),
        testing::AllOf(testing::HasSubstr(std::string(msg::error_prefix) + "\xCC\xDF"),
                       testing::HasSubstr("(=29403 byte)")));
}

// Stale or partial rows would give a wrong picture: a row missing in full
// or in part ends the run with the short-data error, also among the rows
// that complete no thumbnail row (1000 x 5 has none).
TEST_F(App0DeathTest, ShortImageDataIsAnError) {
    struct Case {
        int16_t width, height, target;
        std::size_t bytes;
    };
    for (const Case c : {Case{20, 4, 10, 3 * 20 * 3}, Case{20, 4, 10, 3 * 20 * 2 + 5}, Case{1000, 5, 50, 3 * 1000 * 4}}) {
        open_image(c.width, c.height, std::vector<uint8_t>(c.bytes, 9));
        use_preview(c.target, c.target != 50);
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                test::end_as_the_program_does([] { write_app0(); });
            },
            testing::ExitedWithCode(1), testing::HasSubstr(msg::image_data_short))
            << c.width << "x" << c.height << ", " << c.bytes << " bytes";
    }
}

}  // namespace
}  // namespace zr

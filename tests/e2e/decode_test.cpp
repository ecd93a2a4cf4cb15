// Every kind of output decoded by libjpeg: no warning, the right size and
// components, and close to the input it was made from.
#include <gtest/gtest.h>

#include <algorithm>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "jpeg_tools.h"

namespace zr::e2e {
namespace {

struct DecodeCase {
    std::string label;
    int width;  // 0: the bundled photograph
    int height;
    std::vector<std::string> options;
    double min_psnr;
    Environment env = {};
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, LibjpegReadsItCleanly) {
    const auto& c = GetParam();
    const Image img = c.width == 0 ? chelsea() : gradient(c.width, c.height);
    TempDir dir;
    write_rgb_input(dir.path(), "A", img);
    write_text(dir / "A.doc", "a comment\r\n");
    std::vector<std::string> args = c.options;
    args.push_back("A");
    const RunResult r = run_zr(dir, args, c.env);
    ASSERT_EQ(r.exit_code, 0) << show(r.out) << show(r.err);
    const Decoded d = decode_jpeg(read_file(dir / "A.JPG"));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.warnings, std::vector<std::string>{});
    EXPECT_EQ(d.width, img.width);
    EXPECT_EQ(d.height, img.height);
    const bool grey = std::find(c.options.begin(), c.options.end(), "-b") != c.options.end();
    EXPECT_EQ(d.components, grey ? 1 : 3);
    const Bytes reference = grey ? luminance(img) : img.rgb;
    EXPECT_GT(psnr(d.pixels, reference), c.min_psnr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Decode,
    ::testing::Values(
        DecodeCase{"Photo", 0, 0, {"-q75"}, 30.0}, DecodeCase{"PhotoGrey", 0, 0, {"-q75", "-b"}, 30.0},
        DecodeCase{"Photo1x1", 0, 0, {"-q75", "-s1"}, 30.0}, DecodeCase{"Photo2x2", 0, 0, {"-q75", "-s4"}, 30.0},
        DecodeCase{"PhotoTwoPass", 0, 0, {"-q75", "-2"}, 30.0},
        DecodeCase{"PhotoRestarts", 0, 0, {"-q75", "-r", "-s4"}, 30.0},
        DecodeCase{"PhotoThumbnail", 0, 0, {"-q75", "-p"}, 30.0},
        DecodeCase{"PhotoComment", 0, 0, {"-q75", "-c", "-i"}, 30.0},
        DecodeCase{"PhotoUserName", 0, 0, {"-q75"}, 30.0, {{"USER", "someone"}}},
        DecodeCase{"PhotoEverything", 0, 0, {"-q75", "-2", "-r", "-p", "-i", "-s4"}, 30.0},
        DecodeCase{"PhotoQuality100", 0, 0, {"-q100", "-s1"}, 45.0},
        DecodeCase{"PhotoQuality1", 0, 0, {"-q1"}, 18.0},
        DecodeCase{"One", 1, 1, {"-q75"}, 30.0}, DecodeCase{"OneGrey", 1, 1, {"-q75", "-b"}, 30.0},
        DecodeCase{"One1x1", 1, 1, {"-q75", "-s1"}, 30.0}, DecodeCase{"One2x2", 1, 1, {"-q75", "-s4", "-2"}, 30.0},
        DecodeCase{"Odd", 17, 9, {"-q75"}, 30.0}, DecodeCase{"OddGrey", 17, 9, {"-q75", "-b", "-r"}, 30.0},
        DecodeCase{"Odd1x1", 17, 9, {"-q75", "-s1", "-2"}, 30.0},
        DecodeCase{"Odd2x2", 17, 9, {"-q75", "-s4", "-r", "-p"}, 30.0},
        DecodeCase{"Twenty", 20, 20, {"-q75"}, 30.0}, DecodeCase{"Twenty2x2", 20, 20, {"-q75", "-s4", "-r"}, 30.0},
        DecodeCase{"TwentyGrey", 20, 20, {"-q75", "-b", "-2"}, 30.0},
        DecodeCase{"Tall", 1, 200, {"-q75", "-s4", "-r"}, 30.0},
        // The widest image: rows of 98301 bytes.
        DecodeCase{"Widest", 32767, 2, {"-q75", "-r"}, 30.0},
        DecodeCase{"WidestGrey", 32767, 1, {"-q75", "-b", "-2"}, 30.0}),
    [](const auto& info) { return info.param.label; });

// Edge replication: pixels beyond the right and bottom edge repeat the last
// column and row, so a flat image stays flat in every MCU, and its colour
// survives the colour conversion exactly enough to round back.
TEST(Decode, FlatColoursComeBackAlmostExactly) {
    struct Colour {
        uint8_t r, g, b;
    };
    for (const Colour c : {Colour{0, 0, 0}, Colour{255, 255, 255}, Colour{128, 128, 128}, Colour{255, 0, 0},
                           Colour{0, 255, 0}, Colour{0, 0, 255}, Colour{100, 150, 200}}) {
        for (const auto& option : {"-s1", "-s2", "-s4"}) {
            TempDir dir;
            write_rgb_input(dir.path(), "A", uniform(20, 13, c.r, c.g, c.b));
            ASSERT_EQ(run_zr(dir, {"-q100", option, "A"}).exit_code, 0);
            const Decoded d = decode_jpeg(read_file(dir / "A.JPG"));
            ASSERT_TRUE(d.ok) << d.error;
            for (std::size_t i = 0; i < d.pixels.size(); i += 3) {
                ASSERT_NEAR(d.pixels[i], c.r, 2) << option << " pixel " << i / 3;
                ASSERT_NEAR(d.pixels[i + 1], c.g, 2) << option << " pixel " << i / 3;
                ASSERT_NEAR(d.pixels[i + 2], c.b, 2) << option << " pixel " << i / 3;
            }
        }
    }
}

}  // namespace
}  // namespace zr::e2e

namespace zr::e2e {
namespace {

// A reader of the console that goes away (zr ... | head -3) must not cost
// the JPEG: the run completes and the file is whole.
TEST(ConsoleGone, EncodeCompletesWhenNobodyReadsStandardOutput) {
    TempDir dir;
    const Image img = chelsea();
    write_rgb_input(dir.path(), "P", img);
    RunOptions opts;
    opts.cwd = dir.path();
    opts.env = {{"PATH", (dir / ".empty_bin").string()}};
    opts.stdout_closed = true;
    const RunResult r = run_program(zr_exe(), {"-2", "-p", "P"}, opts);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0) << show(r.err);
    const Decoded d = decode_jpeg(read_file(dir / "P.JPG"));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_GT(psnr(d.pixels, img.rgb), 30.0);
}

}  // namespace
}  // namespace zr::e2e

// The optional header contents end to end: the COM segment (user name,
// comment file, parameter string) and the APP0 preview thumbnail.
#include <gtest/gtest.h>

#include <algorithm>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "jpeg_tools.h"

namespace zr::e2e {
namespace {

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One run of zr and what it must leave behind. The files are written beside A.RGB, the options go
// before the file name, and env is added to the bare environment of zr_options. An empty comment
// is not the same as nullopt: "EmptyFile" expects a COM segment without payload, "Nothing" expects
// no segment at all.
struct CommentCase {
    std::string label;
    Environment env;
    std::vector<std::string> options;
    std::map<std::string, Bytes> files;
    std::optional<std::string> comment;  // COM payload; nullopt: no COM segment
    std::string echo;                    // line printed after "Output File"
};

// gtest finds this overload by argument lookup and prints the label when a case fails; without it
// the parameter would show as raw bytes.
void PrintTo(const CommentCase& c, std::ostream* os) { *os << c.label; }

class Comment : public ::testing::TestWithParam<CommentCase> {};

// Checks the file first, then the console. The ASSERT lines guard what follows them: the segments
// are indexed only after the parse reported no error, and com[0] is read only once its count is
// known to be one.
TEST_P(Comment, SegmentAndEcho) {
    TempDir dir;
    const auto& c = GetParam();
    write_rgb_input(dir.path(), "A", gradient(160, 24));
    for (const auto& [name, data] : c.files) write_file(dir / name, data);
    std::vector<std::string> args = c.options;
    args.push_back("A.RGB");
    const RunResult r = run_zr(dir, args, c.env);
    ASSERT_EQ(r.exit_code, 0) << show(r.out) << show(r.err);
    const JpegStream s = parse_jpeg(read_file(dir / "A.JPG"));
    ASSERT_EQ(s.error, "");
    const auto com = s.all(0xFE);
    if (!c.comment) {
        EXPECT_TRUE(com.empty());
        EXPECT_EQ(s.segments[2].marker, 0xDB);  // DQT follows APP0 directly
    } else {
        ASSERT_EQ(com.size(), 1u);
        // The place counts as well as the content: COM must stand directly after APP0, where DQT
        // stands in a file without a comment.
        EXPECT_EQ(s.segments[2].marker, 0xFE);
        // Both sides go through show, so control bytes such as CR or 0x1A are readable in a
        // failure. It also escapes the backslash, so different bytes cannot render alike.
        EXPECT_EQ(show(std::string(com[0]->payload.begin(), com[0]->payload.end())), show(*c.comment));
    }
    const std::string announce = output_line("A.JPG");
    const auto at = r.out.find(announce);
    ASSERT_NE(at, std::string::npos);
    // The text is cut right behind the output line, so finding the echo at offset 0 means that it
    // comes next. What follows the echo is not checked.
    const std::string after = r.out.substr(at + announce.size());
    if (c.echo.empty()) {
        EXPECT_EQ(after.find("Comment"), std::string::npos) << show(after);
    } else {
        EXPECT_EQ(after.find(c.echo), 0u) << show(after);
    }
}

// With nothing added, a run sees no USER or ZR_USER of the account that runs the suite, since
// zr_options passes on only PATH, ZR_THREADS and ZR_SIMD.
const Environment no_env;

// The labels become test names, so they must be unique and alphanumeric. The expected parameter
// text has a fixed order, not the order typed: "-p -b -c -i" gives "-b -c -p". It names -s2 and
// -q50 even when they were not given, and leaves out -i. The later bare -p case expects 80 x 12
// because 160 columns with target 120 give divisor 2; an automatic preview would give 40 x 6.
INSTANTIATE_TEST_SUITE_P(
    Sources, Comment,
    ::testing::Values(
        CommentCase{"Nothing", no_env, {}, {}, std::nullopt, ""},
        CommentCase{"User", {{"USER", "abcd"}}, {}, {}, "abcd\r\n", "  Comment        : USER\n"},
        CommentCase{"ZrUserWins", {{"USER", "abcd"}, {"ZR_USER", "Zed Q"}}, {}, {}, "Zed Q\r\n",
                    "  Comment        : ZR_USER\n"},
        CommentCase{"EmptyZrUserStillWins", {{"USER", "abcd"}, {"ZR_USER", ""}}, {}, {}, "\r\n",
                    "  Comment        : ZR_USER\n"},
        CommentCase{"ParametersAlone", no_env, {"-i"}, {}, ">ZRx -s2 -q50 \r\n", ""},
        CommentCase{"UserThenParameters", {{"USER", "abcd"}}, {"-i", "-s4", "-q100"}, {},
                    "abcd\r\n>ZRx -s4 -q100 \r\n", "  Comment        : USER\n"},
        CommentCase{"EveryParameterPiece", no_env, {"-q75", "-2", "-r", "-p80", "-i"}, {},
                    ">ZRx -s2 -q75 -2 -r -p80 \r\n", thumbnail_text(80, 12, 24)},
        // A bare -p after -p120 keeps the width and its explicit flag.
        CommentCase{"LaterBarePreviewKeepsTheWidth", no_env, {"-p120", "-p", "-i"}, {}, ">ZRx -s2 -q50 -p120 \r\n",
                    thumbnail_text(80, 12, 24)},
        CommentCase{"AutomaticPreviewAndFile", {{"USER", "abcd"}}, {"-p", "-b", "-c", "-i"},
                    {{"A.doc", bytes_of("abc")}}, "abc>ZRx -s2 -q50 -b -c -p \r\n",
                    thumbnail_text(40, 6, 24) + "CommentFile      : A.doc\n"},
        // The file's bytes as stored, one final 0x1A dropped; the user name
        // is not consulted.
        CommentCase{"FileDropsOneFinalEof", {{"USER", "abcd"}}, {"-cnote.txt"},
                    {{"note.txt", bytes_of("hello\r\nworld\x1a\x1a")}}, "hello\r\nworld\x1a",
                    "CommentFile      : note.txt\n"},
        CommentCase{"EmptyFile", no_env, {"-cempty.txt"}, {{"empty.txt", {}}}, "", "CommentFile      : empty.txt\n"},
        CommentCase{"Exactly2050", no_env, {"-cbig.txt"}, {{"big.txt", Bytes(2050, '#')}}, std::string(2050, '#'),
                    "CommentFile      : big.txt\n"},
        CommentCase{"Exactly2050AfterEof", no_env, {"-cbig.txt"},
                    {{"big.txt", [] {
                          // 2051 bytes are stored, but the final 0x1A is dropped and 2050 remain,
                          // so the end mark takes nothing from the permitted length.
                          Bytes b(2050, '#');
                          b.push_back(0x1A);
                          return b;
                      }()}},
                    std::string(2050, '#'), "CommentFile      : big.txt\n"}),
    [](const auto& info) { return info.param.label; });

// The APP0 thumbnail: geometry rules, then the box filter's bytes.
struct ThumbCase {
    // Image size and option in, thumbnail size out. A thumb_height of 0 is a valid expectation:
    // the preview then has a width but no pixels.
    int width;
    int height;
    std::string option;
    int thumb_width;
    int thumb_height;
};

void PrintTo(const ThumbCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " " << c.option; }

class ThumbnailGeometry : public ::testing::TestWithParam<ThumbCase> {};

// Only sizes matter here, so the image has one flat colour. The same pair of numbers must appear
// in the console line, in the APP0 payload length and in the two size bytes of APP0.
TEST_P(ThumbnailGeometry, SizesTheThumbnail) {
    TempDir dir;
    const auto& c = GetParam();
    write_rgb_input(dir.path(), "A", uniform(c.width, c.height, 90, 160, 30));
    const RunResult r = run_zr(dir, {c.option, "A"});
    ASSERT_EQ(r.exit_code, 0) << show(r.out);
    EXPECT_NE(r.out.find("Thumbnail size   : " + std::to_string(c.thumb_width) + " x " +
                         std::to_string(c.thumb_height) + "\n"),
              std::string::npos)
        << show(r.out);
    const Bytes jpeg = read_file(dir / "A.JPG");
    const JpegStream s = parse_jpeg(jpeg);
    ASSERT_EQ(s.error, "");
    const Segment* app0 = s.first(0xE0);
    ASSERT_NE(app0, nullptr);
    // The JFIF fields take 14 bytes, the last two being the thumbnail's width and height, and 3
    // bytes per pixel follow. 64 x 40 gives 14 + 7680 = 7694; 50 x 0 gives just 14. One byte per
    // dimension is why neither may exceed 255.
    ASSERT_EQ(app0->payload.size(), 14u + 3u * static_cast<std::size_t>(c.thumb_width * c.thumb_height));
    EXPECT_EQ(app0->payload[12], c.thumb_width);
    EXPECT_EQ(app0->payload[13], c.thumb_height);
    // A full decode shows that the preview does not disturb the image proper, even with zero rows.
    // The width compared is that of the main image, not of the thumbnail.
    const Decoded d = decode_jpeg(jpeg);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.warnings, std::vector<std::string>{});
    EXPECT_EQ(d.width, c.width);
}

// No name generator is given, so the cases are numbered and the PrintTo text tells them apart. For
// 1000 x 5, divisor 10 would leave 100 columns, which is too wide; divisor 20 gives 50 columns,
// and 5 / 20 gives 0 rows.
INSTANTIATE_TEST_SUITE_P(
    Rules, ThumbnailGeometry,
    ::testing::Values(ThumbCase{640, 400, "-p", 64, 40},     // divisor 10 kept
                      ThumbCase{200, 100, "-p", 50, 25},     // width 20 < 30: divisor 4
                      ThumbCase{1024, 768, "-p", 48, 36},    // width 102 >= 100: divisor 21
                      ThumbCase{640, 480, "-p80", 80, 60},   // explicit target: divisor 8
                      ThumbCase{51, 10, "-p10", 8, 1},       // 5.1 + 0.9 is exactly 6
                      ThumbCase{320, 3000, "-p", 26, 250},   // height rule: divisor 12
                      ThumbCase{1000, 5, "-p", 50, 0},       // fewer rows than the divisor
                      ThumbCase{3, 20, "-p", 3, 20},         // divisor 0 raised to 1
                      ThumbCase{280, 30, "-p255", 140, 15},  // 280 > 255: divisor grows to 2
                      ThumbCase{300, 2600, "-p", 27, 236},   // 260 rows > 255: divisor grows to 11
                      ThumbCase{32767, 2, "-p255", 254, 0}));  // the widest image

// Returns what follows the 14 fixed bytes of APP0. A missing or short APP0 gives an empty result,
// which fails the comparisons below instead of reading past the payload.
Bytes thumbnail_pixels(const Bytes& jpeg) {
    const JpegStream s = parse_jpeg(jpeg);
    const Segment* app0 = s.first(0xE0);
    if (app0 == nullptr || app0->payload.size() < 14) return {};
    return Bytes(app0->payload.begin() + 14, app0->payload.end());
}

TEST(ThumbnailPixels, UniformAreasReduceByTheTruncatingBoxFilter) {
    // Divisor 10: each sample is divided by 10 before summing, then the sum.
    TempDir dir;
    // 255 and 128 are not multiples of 10, so the truncation shows: 255 / 10 = 25, a hundred of
    // them sum to 2500, and 2500 / 10 = 250. In the same way 128 becomes 120, while 200 stays. A
    // true average would return 255 and 128.
    write_rgb_input(dir.path(), "A", uniform(320, 40, 255, 128, 200));
    ASSERT_EQ(run_zr(dir, {"-p", "A"}).exit_code, 0);
    Bytes expected;
    for (int i = 0; i < 32 * 4; ++i) expected.insert(expected.end(), {250, 120, 200});
    EXPECT_EQ(thumbnail_pixels(read_file(dir / "A.JPG")), expected);
}

TEST(ThumbnailPixels, BoxesOfAGradient) {
    TempDir dir;
    const Image img = shapes(200, 101);  // divisor 4: 50 x 25, row 100 left over
    write_rgb_input(dir.path(), "A", img);
    ASSERT_EQ(run_zr(dir, {"-p", "-b", "A"}).exit_code, 0);  // RGB even for grey output
    Bytes expected;
    for (int ty = 0; ty < 25; ++ty)
        for (int tx = 0; tx < 50; ++tx)
            for (int ch = 0; ch < 3; ++ch) {
                // The division comes before the sum, as in zr: sixteen samples of 250 give 16 * 62
                // = 992, then 992 / 4 = 248. Summing first would give 250 and fail.
                int sum = 0;
                for (int y = ty * 4; y < ty * 4 + 4; ++y)
                    for (int x = tx * 4; x < tx * 4 + 4; ++x) sum += img.at(x, y, ch) / 4;
                expected.push_back(static_cast<uint8_t>(sum / 4));
            }
    EXPECT_EQ(thumbnail_pixels(read_file(dir / "A.JPG")), expected);
}

TEST(ThumbnailPixels, DjpInputSkipsItsHeader) {
    TempDir dir;
    write_file(dir / "A.DJP", djp_bytes(uniform(320, 20, 10, 200, 90)));
    ASSERT_EQ(run_zr(dir, {"-p", "A.DJP"}).exit_code, 0);
    Bytes expected;
    // These channels are multiples of 10, so the filter loses nothing and the input colour must
    // come back exactly. Pixels read from a wrong offset could mix header bytes or other channels
    // into the boxes.
    for (int i = 0; i < 32 * 2; ++i) expected.insert(expected.end(), {10, 200, 90});
    EXPECT_EQ(thumbnail_pixels(read_file(dir / "A.JPG")), expected);
}

}  // namespace
}  // namespace zr::e2e

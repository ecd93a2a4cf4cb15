// File names and input sources end to end: completion of the input name,
// case-insensitive lookup on the reading side, the derived and typed output
// names, and the geometry sources (.FAL, .IPR, .DJP).
#include <gtest/gtest.h>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "jpeg_tools.h"

namespace zr::e2e {
namespace {

struct ResolveCase {
    std::string label;
    std::vector<std::string> dirs;
    std::map<std::string, Bytes> files;
    std::vector<std::string> args;
    std::string input_echo;  // the "Input File" line up to its newline
    std::string output;      // name announced and created
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.label; }

class InputName : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(InputName, ResolvesToTheFileItReads) {
    TempDir dir;
    const auto& c = GetParam();
    for (const auto& d : c.dirs) fs::create_directories(dir / d);
    for (const auto& [name, data] : c.files) write_file(dir / name, data);
    const RunResult r = run_zr(dir, c.args);
    ASSERT_EQ(r.exit_code, 0) << show(r.out);
    EXPECT_NE(r.out.find("Input File       : " + c.input_echo + "\n" + size_line(4, 4) + output_line(c.output)),
              std::string::npos)
        << show(r.out);
    ASSERT_TRUE(fs::exists(dir / c.output));
    // Every stand-in file holds blue pixels, every decoy red ones.
    const Decoded d = decode_jpeg(read_file(dir / c.output));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_LT(d.pixels[0], 60);
    EXPECT_GT(d.pixels[2], 180);
}

const Bytes blue = uniform(4, 4, 20, 30, 230).rgb;
const Bytes red_48 = uniform(4, 4, 230, 30, 20).rgb;  // 4 x 4 pixels: exactly 48 bytes
const Bytes ipr_4x4 = {'4', ' ', '4', ' ', '0', ' ', '0', '\n'};
Bytes blue_rgb_and_more() {
    Bytes b = blue;
    b.push_back(0);  // 49 bytes: not the 48-byte stand-in size
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, InputName,
    ::testing::Values(
        ResolveCase{"AppendsRgb", {}, {{"PHOTO.RGB", blue_rgb_and_more()}, {"PHOTO.IPR", ipr_4x4}}, {"PHOTO"},
                    "PHOTO.RGB (+.ipr)", "PHOTO.JPG"},
        ResolveCase{"FallsBackToQ0", {}, {{"PHOTO.Q0", blue}, {"PHOTO.IPR", ipr_4x4}}, {"PHOTO"},
                    "PHOTO.Q0 (+.ipr)", "PHOTO.JPG"},
        ResolveCase{"Rgb48BytesMeansQ0",
                    {},
                    {{"PHOTO.RGB", red_48}, {"PHOTO.Q0", blue}, {"PHOTO.IPR", ipr_4x4}},
                    {"PHOTO"},
                    "PHOTO.Q0 (+.ipr)",
                    "PHOTO.JPG"},
        ResolveCase{"MissingTifTriesQ0", {}, {{"SCAN.Q0", blue}, {"SCAN.IPR", ipr_4x4}}, {"SCAN.TIF"},
                    "SCAN.Q0 (+.ipr)", "SCAN.JPG"},
        // The last dot is in the directory name: nothing is appended, and the
        // .Q0 step cuts the whole name at that dot.
        ResolveCase{"DotInDirectoryGivesQ0", {}, {{"MY.Q0", blue}, {"MY.IPR", ipr_4x4}}, {"MY.DIR/PHOTO"},
                    "MY.Q0 (+.ipr)", "MY.JPG"},
        // A dot followed by "/" is no extension.
        ResolveCase{"DotSlashIsNoExtension",
                    {"sub"},
                    {{"sub/PHOTO.RGB", blue_rgb_and_more()}, {"sub/PHOTO.IPR", ipr_4x4}},
                    {"./sub/PHOTO", "out"},
                    "./sub/PHOTO.RGB (+.ipr)",
                    "OUT.JPG"},
        // Reading is case-insensitive; the names printed stay as typed.
        ResolveCase{"CaseInsensitiveLookup", {}, {{"photo.rgb", blue_rgb_and_more()}, {"photo.ipr", ipr_4x4}},
                    {"photo"}, "photo.RGB (+.ipr)", "PHOTO.JPG"},
        ResolveCase{"CaseInsensitiveSidecar", {}, {{"Photo.Rgb", blue_rgb_and_more()}, {"pHoTo.IpR", ipr_4x4}},
                    {"PHOTO.RGB"}, "PHOTO.RGB (+.ipr)", "PHOTO.JPG"}),
    [](const auto& info) { return info.param.label; });

TEST(InputName, ParentDirectoryWithDotDot) {
    TempDir dir;
    write_file(dir / "PHOTO.RGB", blue_rgb_and_more());
    write_file(dir / "PHOTO.IPR", ipr_4x4);
    fs::create_directory(dir / "work");
    const RunResult r = run_zr_at(dir, dir / "work", {"../PHOTO", "out"});
    ASSERT_EQ(r.exit_code, 0) << show(r.out);
    EXPECT_NE(r.out.find(input_line("../PHOTO.RGB", "(+.ipr)")), std::string::npos) << show(r.out);
    EXPECT_TRUE(fs::exists(dir / "work" / "OUT.JPG"));
}

struct OutputCase {
    std::string label;
    std::vector<std::string> dirs;
    std::string input;  // where photo.rgb and photo.ipr are written
    std::vector<std::string> extra_args;
    std::string output;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.label; }

class OutputName : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputName, IsAnnouncedAndCreatedAsDerived) {
    TempDir dir;
    const auto& c = GetParam();
    for (const auto& d : c.dirs) fs::create_directories(dir / d);
    write_raw(dir / c.input, gradient(8, 8));
    write_ipr(dir / (c.input.substr(0, c.input.size() - 4) + ".IPR"), 8, 8);
    std::vector<std::string> args = {c.input};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const RunResult r = run_zr(dir, args);
    ASSERT_EQ(r.exit_code, 0) << show(r.out);
    EXPECT_NE(r.out.find(output_line(c.output)), std::string::npos) << show(r.out);
    EXPECT_TRUE(fs::is_regular_file(dir / c.output)) << c.output;
    const Decoded d = decode_jpeg(read_file(dir / c.output));
    EXPECT_TRUE(d.ok) << d.error;
}

const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(60, 'f') + "/" +
                         std::string(60, 'g') + "/" + std::string(60, 'h');

INSTANTIATE_TEST_SUITE_P(
    Rules, OutputName,
    ::testing::Values(
        OutputCase{"DerivedAndUpperCased", {}, "photo.rgb", {}, "PHOTO.JPG"},
        OutputCase{"NoUpperCase", {}, "photo.rgb", {"-na"}, "photo.jpg"},
        OutputCase{"TypedWithExtensionKept", {}, "photo.rgb", {"out.jpeg", "-na"}, "out.jpeg"},
        OutputCase{"TypedWithoutDot", {}, "photo.rgb", {"out"}, "OUT.JPG"},
        OutputCase{"TypedMixedCase", {}, "photo.rgb", {"Out.Jpeg"}, "OUT.JPEG"},
        // Only the last path component is upper-cased.
        OutputCase{"DirectoryKeepsItsCase", {"sub"}, "sub/photo.rgb", {}, "sub/PHOTO.JPG"},
        OutputCase{"TypedIntoDirectory", {"sub"}, "photo.rgb", {"sub/out"}, "sub/OUT.JPG"},
        OutputCase{"DotsOfDotDotCount", {"sub"}, "photo.rgb", {"sub/../out"}, "sub/../OUT"},
        // The name before the last dot already holds a dot: no ".jpg".
        OutputCase{"DotInDirectory", {"my.dir"}, "my.dir/photo.rgb", {}, "my.dir/PHOTO"},
        // A Shift-JIS lead byte anywhere keeps the whole name as typed (its
        // second byte 0x61 must not become 'A').
        OutputCase{"DoubleByteNameUnchanged", {}, "photo.rgb", {"x\x82\x61y.jpg"}, "x\x82\x61y.jpg"},
        OutputCase{"DoubleByteDirectoryUnchanged", {"\x82\xa0"}, "photo.rgb", {"\x82\xa0/out.jpg"},
                   "\x82\xa0/out.jpg"},
        OutputCase{"HalfWidthKatakanaUpperCased", {}, "photo.rgb", {"\xb1x.jpg"}, "\xb1X.JPG"},
        // Longer than the 79 bytes of the old field, and a path beyond 255.
        OutputCase{"LongName", {}, "photo.rgb", {std::string(120, 'n')}, std::string(120, 'N') + ".JPG"},
        OutputCase{"LongPath", {deep}, deep + "/photo.rgb", {}, deep + "/PHOTO.JPG"}),
    [](const auto& info) { return info.param.label; });

// A ramp of rows 4 pixels wide: 12 bytes, the size of a .DJP header, are
// exactly one row, so reading from the wrong offset shifts the image a row.
Image row_ramp() {
    Image img = uniform(4, 16, 0, 0, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 4; ++x) {
            const auto i = static_cast<std::size_t>((y * 4 + x) * 3);
            img.rgb[i] = static_cast<uint8_t>(20 + 12 * y);
            img.rgb[i + 1] = static_cast<uint8_t>(220 - 12 * y);
            img.rgb[i + 2] = 120;
        }
    return img;
}

Image rows_of(const Bytes& data, int width, int height) {
    Image img;
    img.width = width;
    img.height = height;
    img.rgb.assign(data.begin(), data.begin() + width * height * 3);
    return img;
}

struct SourceCase {
    std::string label;
    std::map<std::string, Bytes> files;
    std::string input;
    std::string echo;
    int width;
    int height;
    Bytes expected_pixels;  // the raster zr must have read
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.label; }

class GeometrySource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(GeometrySource, DecidesSizeAndPixelOffset) {
    TempDir dir;
    const auto& c = GetParam();
    for (const auto& [name, data] : c.files) write_file(dir / name, data);
    const RunResult r = run_zr(dir, {"-q90", c.input, "OUT.JPG"});
    ASSERT_EQ(r.exit_code, 0) << show(r.out);
    EXPECT_NE(r.out.find(input_line(c.input, c.echo) + size_line(c.width, c.height)), std::string::npos)
        << show(r.out);
    const Decoded d = decode_jpeg(read_file(dir / "OUT.JPG"));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_GT(psnr(d.pixels, c.expected_pixels), 32.0);
}

const Image ramp = row_ramp();
Bytes with_prefix(const Bytes& prefix, const Bytes& rest) {
    Bytes b = prefix;
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
const Bytes junk_row(12, 255);

INSTANTIATE_TEST_SUITE_P(
    Probes, GeometrySource,
    ::testing::Values(
        SourceCase{"FalBeforeIpr",
                   {{"A.RGB", ramp.rgb}, {"A.FAL", text_bytes("F_ALL(V1.00)\n4 16 0 0\n")},
                    {"A.IPR", text_bytes("16 4 0 0\n")}},
                   "A.RGB", "(+.fal)", 4, 16, ramp.rgb},
        SourceCase{"FalWordMayRunOn", {{"A.RGB", ramp.rgb}, {"A.FAL", text_bytes("F_ALL(V1.00)xyz 4 16 7 9")}},
                   "A.RGB", "(+.fal)", 4, 16, ramp.rgb},
        SourceCase{"FalWordOf255",
                   {{"A.RGB", ramp.rgb}, {"A.FAL", text_bytes("F_ALL(V1.00)" + std::string(243, 'x') + " 4 16 0 0")}},
                   "A.RGB", "(+.fal)", 4, 16, ramp.rgb},
        // Without an exact match the first case-folded name in byte order wins.
        SourceCase{"FoldedSidecarFirstInByteOrder",
                   {{"a.rgb", ramp.rgb}, {"a.ipr", text_bytes("16 4 0 0")}, {"A.ipr", text_bytes("4 16 0 0")}},
                   "a.rgb", "(+.ipr)", 4, 16, ramp.rgb},
        SourceCase{"ExactSidecarBeforeFolded",
                   {{"a.rgb", ramp.rgb}, {"a.IPR", text_bytes("4 16 0 0")}, {"A.ipr", text_bytes("16 4 0 0")}},
                   "a.rgb", "(+.ipr)", 4, 16, ramp.rgb},
        SourceCase{"IprAfterBadFal",
                   {{"A.RGB", ramp.rgb}, {"A.FAL", text_bytes("F_ALL(V1.00) 4 16 0\n")},
                    {"A.IPR", text_bytes("4\n16\n0\n0\n")}},
                   "A.RGB", "(+.ipr)", 4, 16, ramp.rgb},
        SourceCase{"DjpHeader", {{"A.DJP", djp_bytes(ramp)}}, "A.DJP", "", 4, 16, ramp.rgb},
        // A sidecar of the .DJP's own name wins, and then the header is read
        // as pixels.
        SourceCase{"DjpWithFalReadsHeaderAsPixels",
                   {{"A.DJP", djp_bytes(ramp)}, {"A.FAL", text_bytes("F_ALL(V1.00) 4 16 0 0")}},
                   "A.DJP", "(+.fal)", 4, 16, rows_of(djp_bytes(ramp), 4, 16).rgb},
        // A raw file without sidecars takes the size of a .DJP of its name
        // and skips 12 bytes.
        SourceCase{"RgbWithDjpOfSameName",
                   {{"A.RGB", with_prefix(junk_row, ramp.rgb)}, {"A.DJP", djp_header(4, 16)}},
                   "A.RGB", "", 4, 16, ramp.rgb}),
    [](const auto& info) { return info.param.label; });

// Both passes and the thumbnail read a .DJP from its first pixel, byte 12.
TEST(GeometrySource, DjpIsReadFromItsFirstPixelEveryTime) {
    TempDir dir;
    write_file(dir / "A.DJP", djp_bytes(ramp));
    const RunResult r = run_zr(dir, {"-q90", "-2", "-p", "A.DJP"});
    ASSERT_EQ(r.exit_code, 0) << show(r.out);
    const Bytes jpeg = read_file(dir / "A.JPG");
    const Decoded d = decode_jpeg(jpeg);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_GT(psnr(d.pixels, ramp.rgb), 32.0);
    // Four pixels wide: divisor 1, the thumbnail is the image itself.
    const JpegStream s = parse_jpeg(jpeg);
    ASSERT_NE(s.first(0xE0), nullptr);
    EXPECT_EQ(Bytes(s.first(0xE0)->payload.begin() + 14, s.first(0xE0)->payload.end()), ramp.rgb);
}

// File names and options in any order.
TEST(CommandLine, NamesAndOptionsMix) {
    TempDir dir;
    write_rgb_input(dir.path(), "in", gradient(16, 16));
    const RunResult r = run_zr(dir, {"-q80", "in.RGB", "-b", "out"});
    ASSERT_EQ(r.exit_code, 0) << show(r.out);
    std::string before;
    ASSERT_TRUE(split_time_line(r.out, &before));
    EXPECT_EQ(show(before), show(banner() + options_header() + option_echo("-q80", "画質(1..100) =  80\n") +
                                 option_echo("-b", "ﾓﾉｸﾛｰﾑ変換\n") + "\n" + input_line("in.RGB", "(+.ipr)") +
                                 size_line(16, 16) + output_line("OUT.JPG") + pass_text(16, 1) + complete_text));
    const Decoded d = decode_jpeg(read_file(dir / "OUT.JPG"));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.components, 1);
}

}  // namespace
}  // namespace zr::e2e

// Colour management of the PNG and TIFF converters: tagged files come out as
// a viewer shows them (ImageMagick's sRGB renderings of the files in
// colour_fixtures/, and sRGB worked out here for profiles whose meaning is
// plain), files in sRGB or untagged keep their samples, and a profile that
// cannot be used is passed over with a warning on standard error.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "jpeg_tools.h"
#include "plugin_messages.h"
#include "png/png_reader.h"
#include "png_fixtures.h"
#include "support.h"
#include "tif/tiff_colour.h"
#include "tiff_fixtures.h"

namespace zr::test {
namespace {

const std::filesystem::path fixtures = COLOUR_FIXTURE_DIR;

// ---- As the renderer shows them -------------------------------------------

// The pixels of a binary PPM of maxval 255.
Bytes ppm_pixels(const std::filesystem::path& path) {
    // Steps over four fields separated by white space, as in "P6 64 48 255". A comment in the
    // header would be counted as fields, so the references must have none.
    const Bytes file = read_file(path);
    std::size_t at = 0;
    int fields = 0;
    while (fields < 4 && at < file.size()) {  // magic, width, height, maxval
        while (at < file.size() && std::isspace(file[at])) ++at;
        while (at < file.size() && !std::isspace(file[at])) ++at;
        ++fields;
    }
    // Exactly one white-space byte stands between maxval and the pixels. Skipping more would eat a
    // first sample that happens to equal a space or a newline.
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 1), file.end());
}

// A tagged source and the rendering it is measured against, both named relative to `fixtures`.
struct Rendered {
    const char* file;
    const char* reference;
};

void PrintTo(const Rendered& c, std::ostream* os) { *os << c.file; }

class ShownAsTheRendererShowsIt : public testing::TestWithParam<Rendered> {};

// Takes the same file two ways: through the converter alone, whose raw rows are compared, and
// through the main program to a JPEG, which is decoded and compared with the same reference.
TEST_P(ShownAsTheRendererShowsIt, ByTheConverterAndInTheJpeg) {
    const Rendered& c = GetParam();
    const bool tiff = std::filesystem::path(c.file).extension() == ".tif";
    const std::string input = tiff ? "in.tif" : "in.png";
    TempDir dir;
    std::filesystem::copy_file(fixtures / c.file, dir / input);
    const Bytes reference = ppm_pixels(fixtures / c.reference);
    // The references are 64 x 48 pictures in RGB, the grey ones included. Checked first, so that a
    // badly read reference is not taken for a colour error.
    ASSERT_EQ(reference.size(), std::size_t{64} * 48 * 3);

    std::vector<std::string> args{"DJ505JC", input, "OUT.DJP"};
    if (tiff) args.emplace_back("L");
    const RunResult converted = run_program(tiff ? TIF_PLUG_EXE : PNG_PLUG_EXE, args, converter_options(dir));
    ASSERT_EQ(converted.exit_code, 0) << converted.out;
    EXPECT_EQ(converted.out, "");
    // Silence matters as much as the pixels: a profile that was passed over would leave its
    // warning here.
    EXPECT_EQ(converted.err, "");
    const Bytes djp = read_file(dir / "OUT.DJP");
    // The rows follow a 12-byte header, three bytes a pixel and without padding.
    ASSERT_EQ(djp.size(), 12 + reference.size());
    // A bound of 38 dB allows a root mean square difference of about 3.2 levels, 255 / 10^(38 /
    // 20). That leaves room for another renderer's rounding.
    EXPECT_GE(e2e::psnr(Bytes(djp.begin() + 12, djp.end()), reference), 38.0);

    RunOptions opts;
    opts.cwd = dir.path();
    // Points PATH at the built converters, so that the main program can find the one it needs.
    opts.env = {{"PATH", PLUGIN_BIN_DIR}};
    const RunResult encoded = run_program(ZR_EXE, {"-q100", "-s1", input}, opts);
    ASSERT_EQ(encoded.exit_code, 0) << encoded.out;
    const e2e::Decoded jpeg = e2e::decode_jpeg(read_file(dir / "IN.JPG"));
    ASSERT_TRUE(jpeg.ok) << jpeg.error;
    // Must come before the comparison, since the reference holds three samples a pixel even for
    // grey sources.
    ASSERT_EQ(jpeg.components, 3);
    EXPECT_GE(e2e::psnr(jpeg.pixels, reference), 38.0);
}

INSTANTIATE_TEST_SUITE_P(
    TaggedFiles, ShownAsTheRendererShowsIt,
    testing::Values(Rendered{"adobe_rgb.png", "ref_adobe_rgb_png.ppm"},
                    Rendered{"prophoto16.png", "ref_prophoto16_png.ppm"},
                    Rendered{"prophoto16.tif", "ref_prophoto16_tif.ppm"},
                    Rendered{"display_p3.tif", "ref_display_p3_tif.ppm"},
                    Rendered{"gamma1.png", "ref_gamma1_png.ppm"},
                    Rendered{"gamma1_alpha.png", "ref_gamma1_alpha_png.ppm"},
                    Rendered{"grey_linear.png", "ref_grey_linear_png.ppm"},
                    Rendered{"grey_linear.tif", "ref_grey_linear_tif.ppm"}),
    [](const auto& info) {
        // Keeps the extension in the test name: prophoto16.png and prophoto16.tif would otherwise
        // both be called prophoto16, and GoogleTest refuses duplicates.
        std::string name = info.param.file;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// ---- Profiles whose sRGB rendering is plain --------------------------------

Bytes saved(cmsHPROFILE profile) {
    // LittleCMS is asked twice: without a buffer it only reports the size, then it fills the
    // buffer. The profile is closed here, so callers hand it over and must not use it again.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Chromaticities x and y with a luminance of 1. These are shared by the profiles below, which
// differ from sRGB in their curves only.
constexpr cmsCIExyY d65{0.3127, 0.3290, 1.0};
constexpr cmsCIExyYTRIPLE srgb_primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

// sRGB's primaries and white under a straight line: samples are linear light.
Bytes linear_rgb_icc() {
    cmsToneCurve* line = cmsBuildGamma(nullptr, 1.0);
    std::array<cmsToneCurve*, 3> curves{line, line, line};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &srgb_primaries, curves.data());
    // The profile has its own copy of the curve, so this one can go before the profile is saved.
    // It is one curve listed three times and must be freed just once.
    cmsFreeToneCurve(line);
    return saved(profile);
}

Bytes linear_grey_icc() {
    cmsToneCurve* line = cmsBuildGamma(nullptr, 1.0);
    // The white point is D50, the white of the ICC connection space, so neutral samples stay
    // neutral and only the curve has an effect.
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), line);
    cmsFreeToneCurve(line);
    return saved(profile);
}

Bytes srgb_icc() { return saved(cmsCreate_sRGBProfile()); }

// The inverse of srgb_encode without its rounding, for `v` from 0 to 1: 0.5 gives about 0.214 of
// linear light.
double srgb_decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// sRGB with its curve as a table of 16 points: LittleCMS renders it a
// level away from sRGB here and there, which is still sRGB.
Bytes coarse_srgb_icc() {
    std::vector<cmsUInt16Number> points(16);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The points are evenly spaced, i / 15, from 0 to 65535; the second is about 367. Values
        // between points are interpolated, which is where the small differences from the true
        // curve come from.
        points[i] = static_cast<cmsUInt16Number>(std::lround(srgb_decode(static_cast<double>(i) / 15) * 65535));
    }
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(points.size()), points.data());
    std::array<cmsToneCurve*, 3> curves{curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &srgb_primaries, curves.data());
    cmsFreeToneCurve(curve);
    return saved(profile);
}

// Turns linear light into an 8-bit sRGB sample. Dark values are lifted most: 1 / 255 becomes 13
// and 128 / 255 becomes 188. The clamp keeps the cast in range.
uint8_t srgb_encode(double linear) {
    const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// A table profile (device RGB to L*a*b*) whose tables take the samples as
// linear light or as sRGB, both with sRGB's primaries; the perceptual one
// (A2B0) and the colorimetric one (A2B1) each present or not. Version 2,
// whose perceptual black is the tables' own (version 4 puts it above zero).
enum class Table { none, linear, srgb };

// LittleCMS calls this once for each grid point with the device colour in 16 bits and takes the
// L*a*b* value from `out`. `cargo` says how to read the samples. Returning 0 would stop the
// sampling.
int sample_table(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const bool linear = *static_cast<const Table*>(cargo) == Table::linear;
    // sRGB's colorants adapted to D50, as ICC profiles carry them.
    constexpr double m[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                {0.2225045, 0.7168786, 0.0606169},
                                {0.0139322, 0.0971045, 0.7141733}};
    double rgb[3];
    for (int c = 0; c < 3; ++c) {
        const double v = in[c] / 65535.0;
        rgb[c] = linear ? v : srgb_decode(v);
    }
    cmsCIEXYZ xyz{};
    double* fields[3] = {&xyz.X, &xyz.Y, &xyz.Z};
    // Each row of the matrix gives one of X, Y and Z. For white the rows add up to 0.9642, 1.0000
    // and 0.8252, which is D50, so white comes out as L* 100 with a* and b* zero.
    for (int r = 0; r < 3; ++r) *fields[r] = m[r][0] * rgb[0] + m[r][1] * rgb[1] + m[r][2] * rgb[2];
    cmsCIELab lab{};
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    // The version 2 encoding has to match the profile version set in table_icc; version 4 scales
    // L*a*b* differently.
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

// Builds the profile tag by tag from an empty one. Giving the two tables different readings of the
// samples lets a test see from the pixels which table was used.
Bytes table_icc(Table perceptual, Table colorimetric) {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // Set before any tag is written, because LittleCMS chooses the stored form of a table by the
    // profile's version.
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const std::array<std::pair<Table, cmsTagSignature>, 2> tables{
        {{perceptual, cmsSigAToB0Tag}, {colorimetric, cmsSigAToB1Tag}}};
    for (auto [table, tag] : tables) {
        // Leaves the tag out altogether, so a reader finds no table for that intent.
        if (table == Table::none) continue;
        cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
        cmsToneCurve* line = cmsBuildGamma(nullptr, 1.0);
        std::array<cmsToneCurve*, 3> curves{line, line, line};
        cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
        // Fills the 33 x 33 x 33 grid at once, so passing the address of the loop's own `table` is
        // sound: it is not used after this call returns.
        cmsStageSampleCLut16bit(grid, sample_table, &table, 0);
        // Curves, grid, curves is the order a version 2 table is stored in. Both sets of curves
        // are straight lines, so the grid alone decides the colours.
        cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves.data()));
        cmsPipelineInsertStage(pipeline, cmsAT_END, grid);
        cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves.data()));
        cmsWriteTag(profile, tag, pipeline);
        // Frees the three stages with it, as the pipeline owns them after insertion. The tag
        // written above is a copy. `line` was copied into the curve stages and needs its own
        // release.
        cmsPipelineFree(pipeline);
        cmsFreeToneCurve(line);
    }
    return saved(profile);
}

// Writes each value high byte first, the order of PNG chunks: 100000 is 00 01 86 A0.
Bytes be32_bytes(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    }
    return out;
}

Bytes iccp_chunk(const Bytes& profile) {
    // The first zero ends the profile name "test"; the second is the compression method.
    Bytes data{'t', 'e', 's', 't', 0, 0};  // name, compression method 0
    // An upper bound for the buffer at first; `compress` replaces it with the real length, and
    // only that many bytes go into the chunk. Trailing bytes would not belong to the zlib stream.
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    Bytes packed(size);
    compress(packed.data(), &size, profile.data(), static_cast<uLong>(profile.size()));
    data.insert(data.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    return png_chunk("iCCP", data);
}

// The value is the gamma times 100000, so 100000 declares samples that are linear light.
Bytes gama_chunk(uint32_t gamma) { return png_chunk("gAMA", be32_bytes({gamma})); }

// cHRM of D65 and the given primaries, x and y times 100000.
Bytes chrm_chunk(std::array<uint32_t, 6> primaries) {
    // The chunk holds eight numbers in a fixed order: white x and y, then red, green and blue.
    // 31270 stands for 0.3127.
    const auto& p = primaries;
    return png_chunk("cHRM", be32_bytes({31270, 32900, p[0], p[1], p[2], p[3], p[4], p[5]}));
}

constexpr std::array<uint32_t, 6> srgb_chrm{64000, 33000, 30000, 60000, 15000, 6000};
// Red and blue swapped: a sample's red is shown as sRGB's blue.
constexpr std::array<uint32_t, 6> swapped_chrm{15000, 6000, 30000, 60000, 64000, 33000};

// A 16 x 16 picture that takes every level in each channel.
constexpr uint32_t side = 16;
// x * 16 + y counts 0 to 255 over the picture and the other channels start 85 and 170 higher,
// wrapping round. The first pixel is 0, 85, 170, so exchanged channels show up.
uint8_t level(uint32_t x, uint32_t y, int c) { return static_cast<uint8_t>((x * side + y + 85u * uint32_t(c)) % 256); }
// Runs from 255 down to 255 - 127 = 128, so no pixel is fully transparent and every colour still
// counts in the result.
uint8_t alpha_level(uint32_t x, uint32_t y) { return static_cast<uint8_t>(255 - (x * side + y) / 2); }

// Selects the kind of file to write. png_file looks at `palette` first and then ignores the other
// two; tiff_file looks at `grey` alone.
struct Source {
    bool grey = false;
    bool alpha = false;
    bool palette = false;  // PNG only: one index a pixel into a palette of the picture's colours
};

// What a viewer shows for a sample of `v`, per channel.
using Shown = std::function<uint8_t(uint8_t v)>;
const Shown unchanged = [](uint8_t v) { return v; };
// The expected rendering where samples are linear light: 0 and 255 stay, 128 becomes 188.
const Shown linear_light = [](uint8_t v) { return srgb_encode(v / 255.0); };

// The expected RGB: each channel (grey: channel 0) shown, then composited
// over white; `swap` takes each colour's red from the sample's blue and
// its blue from the sample's red.
Bytes expected_rgb(const Source& s, const Shown& shown, bool swap = false) {
    Bytes out;
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Grey repeats channel 0 three times. With `swap`, 2 - c exchanges channels 0 and
                // 2 and leaves green alone.
                const int from = s.grey ? 0 : swap ? 2 - c : c;
                const uint8_t v = shown(level(x, y, from));
                // The colour is converted before it is composited. The other order would mix the
                // white background into samples that are not yet sRGB and give other values.
                out.push_back(s.alpha ? over_white(v, alpha_level(x, y)) : v);
            }
        }
    }
    return out;
}

Bytes png_file(const Source& s, int bit_depth, const std::vector<Bytes>& chunks, bool interlaced = false) {
    PngLayout layout;
    layout.bit_depth = bit_depth;
    layout.interlaced = interlaced;
    layout.colour_type = s.palette ? PNG_COLOR_TYPE_PALETTE
                         : s.grey  ? (s.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                   : (s.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    std::vector<uint16_t> samples;
    // Multiplying by 257 spreads 8 bits over 16 evenly: 255 becomes 65535. The expected values can
    // therefore stay the same for both depths.
    const uint16_t scale = bit_depth == 16 ? 257 : 1;
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            if (s.palette) {
                // Every pixel has its own index, 0 to 255, and the palette entries are appended in
                // the same order, so entry and pixel belong together. This needs 8 bits a sample.
                samples.push_back(static_cast<uint16_t>(y * side + x));
                layout.palette.push_back({level(x, y, 0), level(x, y, 1), level(x, y, 2)});
                continue;
            }
            for (int c = 0; c < (s.grey ? 1 : 3); ++c) samples.push_back(static_cast<uint16_t>(level(x, y, c) * scale));
            if (s.alpha) samples.push_back(static_cast<uint16_t>(alpha_level(x, y) * scale));
        }
    }
    Bytes file = make_png(layout, side, side, samples);
    // Each chunk is put directly after the header, in front of those inserted earlier. Going
    // through the list backwards leaves the chunks in the order given.
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) file = with_chunk_after_header(file, *it);
    return file;
}

Bytes tiff_file(const Source& s, const Bytes& profile) {
    TiffLayout layout;
    layout.width = side;
    layout.height = side;
    layout.photometric = s.grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    layout.samples = s.grey ? 1 : 3;
    // Sixteen rows in strips of five make four strips, the last with a single row, so the reader
    // meets a short strip as well.
    layout.rows_per_strip = 5;
    layout.icc_profile = profile;
    TempDir scratch;
    // The writer makes a real file, so the bytes are read back from the scratch directory while it
    // still exists.
    write_tiff(scratch / "x.tif", layout, [&](uint32_t x, uint32_t y, uint16_t c) { return uint32_t{level(x, y, c)}; });
    return read_file(scratch / "x.tif");
}

// One picture with a colour description and the RGB it must become. Both are functions, so files
// and profiles are made only when the case runs.
struct ColourCase {
    const char* name;
    std::function<Bytes()> file;  // a PNG, or a TIFF when the name starts with "tiff"
    std::function<Bytes()> expected;
    int tolerance;  // largest difference from `expected` allowed in any sample
    bool warned;    // the description went unused, with a warning
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ConvertedToSrgb : public testing::TestWithParam<ColourCase> {};

// Writes the case's file to disk and runs the reader in process, so that warnings arrive in the
// sink and can be counted without reading standard error.
TEST_P(ConvertedToSrgb, AsTheDescriptionSays) {
    const ColourCase& c = GetParam();
    // The prefix of the name decides which reader is called, so a TIFF case must keep it.
    const bool tiff = std::string(c.name).starts_with("tiff");
    TempDir dir;
    write_file(dir / "in", c.file());
    MemorySink sink;
    const PlugResult r = tiff ? convert_tiff_file_to_srgb((dir / "in").string(), sink)
                              : convert_png_file((dir / "in").string(), sink);
    ASSERT_TRUE(r.ok()) << r.detail;
    ASSERT_TRUE(sink.all_rows());
    const Bytes expected = c.expected();
    // Has to hold before the loop, which uses the length of `expected` to index both buffers.
    ASSERT_EQ(sink.rgb.size(), expected.size());
    int worst = 0;
    // Keeps the largest difference of any sample, not a mean, so a single wrong pixel is enough to
    // fail.
    for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(sink.rgb[i] - expected[i]));
    EXPECT_LE(worst, c.tolerance);
    // Works in both directions: a missing warning fails, and so does one for a description that
    // was used.
    EXPECT_EQ(!sink.warnings.empty(), c.warned);
    for (const std::string& w : sink.warnings) EXPECT_FALSE(w.empty());
}

constexpr Source rgb{};
// The fields are grey, alpha and palette in that order.
constexpr Source grey{true, false, false};
constexpr Source rgba{false, true, false};
constexpr Source grey_alpha{true, true, false};
constexpr Source palette{false, false, true};

// A profile LittleCMS cannot read: a header of the right size and nothing sound.
Bytes broken_icc() {
    // An ICC profile begins with its own length, high byte first. It says 200 here and is true, so
    // the length cannot be the reason for refusing it.
    Bytes bytes(200, 0x5a);
    bytes[0] = 0;
    bytes[1] = 0;
    bytes[2] = 0;
    bytes[3] = 200;
    return bytes;
}

// Tolerance 0 marks the cases where samples must pass through untouched: untagged, sRGB in any
// form, or an unusable profile. Curves may be off by 1 through rounding, and tables by 2, as
// values between grid points are interpolated. A cHRM chunk without gAMA is expected to keep the
// sRGB curve, so swapped primaries then only exchange red and blue. In "perceptual_table_first"
// the two tables disagree, and linear light proves that the perceptual one was taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertedToSrgb,
    testing::Values(
        ColourCase{"icc_rgb8", [] { return png_file(rgb, 8, {iccp_chunk(linear_rgb_icc())}); },
                   [] { return expected_rgb(rgb, linear_light); }, 1, false},
        ColourCase{"icc_rgb16", [] { return png_file(rgb, 16, {iccp_chunk(linear_rgb_icc())}); },
                   [] { return expected_rgb(rgb, linear_light); }, 1, false},
        ColourCase{"icc_rgba8_before_white", [] { return png_file(rgba, 8, {iccp_chunk(linear_rgb_icc())}); },
                   [] { return expected_rgb(rgba, linear_light); }, 1, false},
        ColourCase{"icc_palette", [] { return png_file(palette, 8, {iccp_chunk(linear_rgb_icc())}); },
                   [] { return expected_rgb(rgb, linear_light); }, 1, false},
        ColourCase{"icc_grey16", [] { return png_file(grey, 16, {iccp_chunk(linear_grey_icc())}); },
                   [] { return expected_rgb(grey, linear_light); }, 1, false},
        ColourCase{"gamma1_grey_alpha", [] { return png_file(grey_alpha, 8, {gama_chunk(100000)}); },
                   [] { return expected_rgb(grey_alpha, linear_light); }, 1, false},
        ColourCase{"gamma1_interlaced", [] { return png_file(rgb, 8, {gama_chunk(100000)}, true); },
                   [] { return expected_rgb(rgb, linear_light); }, 1, false},
        ColourCase{"gamma1_swapped_primaries",
                   [] { return png_file(rgb, 8, {gama_chunk(100000), chrm_chunk(swapped_chrm)}); },
                   [] { return expected_rgb(rgb, linear_light, true); }, 1, false},
        ColourCase{"swapped_primaries_srgb_curve", [] { return png_file(rgb, 8, {chrm_chunk(swapped_chrm)}); },
                   [] { return expected_rgb(rgb, unchanged, true); }, 1, false},
        ColourCase{"perceptual_table_first",
                   [] { return png_file(rgb, 8, {iccp_chunk(table_icc(Table::linear, Table::srgb))}); },
                   [] { return expected_rgb(rgb, linear_light); }, 2, false},
        ColourCase{"colorimetric_table_alone",
                   [] { return png_file(rgb, 8, {iccp_chunk(table_icc(Table::none, Table::linear))}); },
                   [] { return expected_rgb(rgb, linear_light); }, 2, false},
        ColourCase{"untagged", [] { return png_file(rgb, 8, {}); }, [] { return expected_rgb(rgb, unchanged); }, 0,
                   false},
        ColourCase{"srgb_chunk", [] { return png_file(rgba, 8, {png_chunk("sRGB", {0})}); },
                   [] { return expected_rgb(rgba, unchanged); }, 0, false},
        ColourCase{"srgb_icc", [] { return png_file(rgb, 16, {iccp_chunk(srgb_icc())}); },
                   [] { return expected_rgb(rgb, unchanged); }, 0, false},
        ColourCase{"srgb_icc_coarse_curve", [] { return png_file(rgb, 8, {iccp_chunk(coarse_srgb_icc())}); },
                   [] { return expected_rgb(rgb, unchanged); }, 0, false},
        ColourCase{"srgb_chromaticities", [] { return png_file(rgb, 8, {chrm_chunk(srgb_chrm)}); },
                   [] { return expected_rgb(rgb, unchanged); }, 0, false},
        ColourCase{"broken_icc", [] { return png_file(rgb, 8, {iccp_chunk(broken_icc())}); },
                   [] { return expected_rgb(rgb, unchanged); }, 0, true},
        ColourCase{"rgb_icc_on_grey", [] { return png_file(grey, 8, {iccp_chunk(linear_rgb_icc())}); },
                   [] { return expected_rgb(grey, unchanged); }, 0, true},
        ColourCase{"tiff_icc_rgb", [] { return tiff_file(rgb, linear_rgb_icc()); },
                   [] { return expected_rgb(rgb, linear_light); }, 1, false},
        ColourCase{"tiff_icc_grey", [] { return tiff_file(grey, linear_grey_icc()); },
                   [] { return expected_rgb(grey, linear_light); }, 1, false},
        ColourCase{"tiff_colorimetric_table_alone", [] { return tiff_file(rgb, table_icc(Table::none, Table::linear)); },
                   [] { return expected_rgb(rgb, linear_light); }, 2, false},
        ColourCase{"tiff_untagged", [] { return tiff_file(rgb, {}); }, [] { return expected_rgb(rgb, unchanged); }, 0,
                   false},
        ColourCase{"tiff_srgb_icc", [] { return tiff_file(rgb, srgb_icc()); },
                   [] { return expected_rgb(rgb, unchanged); }, 0, false},
        ColourCase{"tiff_broken_icc", [] { return tiff_file(rgb, broken_icc()); },
                   [] { return expected_rgb(rgb, unchanged); }, 0, true},
        ColourCase{"tiff_rgb_icc_on_grey", [] { return tiff_file(grey, linear_rgb_icc()); },
                   [] { return expected_rgb(grey, unchanged); }, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The warning as the user sees it -----------------------------------------

std::string warning_start(const char* program) {
    // Puts the program's name into the prefix exactly as the message table words it, so a change
    // of wording needs no change here.
    std::array<char, 64> prefix{};
    std::snprintf(prefix.data(), prefix.size(), msg::plug_warning_prefix, program);
    const std::string text = msg::plug_colour_ignored;
    // Cuts the message at its first "%s", where the reason is filled in. The reason is left out of
    // the comparison, as the test does not fix its words.
    return prefix.data() + text.substr(0, text.find("%s"));
}

// Runs the real programs with a profile that cannot be used: the converter by itself, then the
// main program, which must pass the warning on and still write the JPEG.
TEST(UnusableProfile, IsPassedOverWithAWarningOnStandardError) {
    struct Program {
        const char* exe;
        const char* name;
        const char* input;
        std::function<Bytes(const Bytes&)> file;
    };
    const std::vector<Program> programs = {
        {PNG_PLUG_EXE, "PNG_PLUG", "in.png", [](const Bytes& icc) { return png_file(rgb, 8, {iccp_chunk(icc)}); }},
        {TIF_PLUG_EXE, "TIF_PLUG", "in.tif", [](const Bytes& icc) { return tiff_file(rgb, icc); }},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        write_file(dir / p.input, p.file(broken_icc()));
        const RunResult r = run_program(p.exe, {"DJ505JC", p.input, "OUT.DJP", "L"}, converter_options(dir));
        // A bad profile is no error: the conversion has to succeed, and only the warning tells of
        // it.
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(warning_start(p.name))) << r.err;
        EXPECT_TRUE(r.err.ends_with(")\n")) << r.err;
        // With the check above, this makes the output exactly one line: the warning is given once
        // for the file, not once a row.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The rows equal those of an untagged file byte for byte, so nothing of the broken profile
        // was applied.
        EXPECT_EQ(read_file(dir / "OUT.DJP"), djp_bytes(side, side, expected_rgb(rgb, unchanged)));

        RunOptions opts;
        opts.cwd = dir.path();
        opts.env = {{"PATH", PLUGIN_BIN_DIR}};
        const RunResult encoded = run_program(ZR_EXE, {p.input}, opts);
        EXPECT_EQ(encoded.exit_code, 0) << encoded.out;
        // Searched for anywhere in the text, unlike above, since the main program may print lines
        // of its own around it.
        EXPECT_TRUE(contains(encoded.err, warning_start(p.name))) << encoded.err;
        EXPECT_TRUE(std::filesystem::exists(dir / "IN.JPG"));
    }
}

// ---- Memory ------------------------------------------------------------------

// A large tagged image is converted a row at a time: the converter's peak
// memory stays far below what the whole image takes (36 MB of RGB).
TEST(TaggedImage, IsConvertedWithinTheMemoryOfAFewRows) {
    if (built_with_address_sanitizer) GTEST_SKIP() << "AddressSanitizer's own memory hides the converter's";
    constexpr uint32_t width = 4000;
    constexpr uint32_t height = 3000;
    // 4000 * 3000 * 3 / 1024 = 35156 KiB, so the limit used below is 17578 KiB for the whole
    // process.
    constexpr long whole_image_kib = long{width} * height * 3 / 1024;
    // The remainder wraps each channel through all 256 levels. The first pixels of the top row
    // have red 0, 1, 2 and so on, which the last check relies on.
    const auto sample = [](uint32_t x, uint32_t y, uint16_t c) { return (x + 2 * y + 85u * c) % 256; };
    TempDir dir;
    {
        PngLayout layout;
        std::vector<uint16_t> samples;
        // The samples are 16-bit values and take 72 MB. The enclosing block frees them before the
        // converters are started.
        samples.reserve(std::size_t{width} * height * 3);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                for (uint16_t c = 0; c < 3; ++c) samples.push_back(static_cast<uint16_t>(sample(x, y, c)));
            }
        }
        const Bytes png = make_png(layout, width, height, samples);
        // The PNG carries a table profile and the TIFF one made of curves, so the limit is checked
        // for both ways of describing colour.
        write_file(dir / "in.png", with_chunk_after_header(png, iccp_chunk(table_icc(Table::linear, Table::none))));
        TiffLayout tiff;
        tiff.width = width;
        tiff.height = height;
        tiff.compression = COMPRESSION_ADOBE_DEFLATE;
        // A strip of 16 rows is 192000 bytes of RGB, little beside the limit, so decoding whole
        // strips does not break it.
        tiff.rows_per_strip = 16;
        tiff.icc_profile = linear_rgb_icc();
        write_tiff(dir / "in.tif", tiff, sample);
    }
    for (const char* input : {"in.png", "in.tif"}) {
        SCOPED_TRACE(input);
        const bool is_tiff = std::string(input) == "in.tif";
        const RunResult r = run_program(is_tiff ? TIF_PLUG_EXE : PNG_PLUG_EXE, {"DJ505JC", input, "OUT.DJP"},
                                        converter_options(dir));
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        // Half the size of the picture is more than a few rows and the libraries need, but too
        // little for a converter that holds all the RGB at once.
        EXPECT_LT(r.peak_rss_kib, whole_image_kib / 2);
        // Converted, not passed through: the lowest samples are lifted.
        const Bytes djp = read_file(dir / "OUT.DJP");
        ASSERT_EQ(djp.size(), 12 + std::size_t{width} * height * 3);
        // This byte is the red of the second pixel in the top row, whose sample is 1. Converted it
        // is about 13; passed through it would stay 1, outside the tolerance.
        EXPECT_NEAR(djp[12 + 3 * 1], srgb_encode(1 / 255.0), 2);
    }
}

}  // namespace
}  // namespace zr::test

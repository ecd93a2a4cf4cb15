// PNG_PLUG's reader, in process: every colour type and depth, plain and
// interlaced, against the source samples; the refusals of broken and
// oversized files; and a bounded mutation run.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "png/png_reader.h"
#include "png_fixtures.h"
#include "support.h"
#include "support/random.h"

namespace zr::test {
namespace {

// Tests the PNG reader on files whose pixels are known. make_case draws samples once and derives
// from them both the file and the RGB expected of the reader, which PngLayouts compares byte by
// byte. The other tests start from such files too: one damages them in chosen ways and checks
// which error comes back, the other runs random mutants of the whole case table. Since
// convert_png_file takes a path, files go through a temporary directory.
struct PngCase {
    const char* name;
    PngLayout layout;
    uint32_t width = 13;  // odd, so that low depths end rows mid-byte
    uint32_t height = 11;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter instead
// of its raw bytes.
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

struct MadePng {
    Bytes file;
    Bytes expected;  // RGB, top row first
};

// Samples from noise, with fully transparent and fully opaque pixels
// forced in, and the tRNS colour on some pixels; the expected RGB from the
// rules: samples scaled by 255 / (2^depth - 1), alpha over white.
MadePng make_case(const PngCase& c) {
    const PngLayout& l = c.layout;
    const int channels = png_channels(l.colour_type);
    // The largest sample of the depth: 3 at 2 bits, 65535 at 16.
    const uint32_t max = (1u << l.bit_depth) - 1;
    const bool palette = l.colour_type == PNG_COLOR_TYPE_PALETTE;
    const bool alpha = channels == 2 || channels == 4;
    std::vector<uint16_t> samples;
    Bytes expected;
    for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) {
            std::array<uint32_t, 4> v{};
            for (int k = 0; k < channels; ++k) {
                // Palette indices are reduced by the palette's size, not the depth's range, so
                // that each names an existing entry; 8-bit palettes here have 200 entries, not
                // 256.
                v[k] = noise(x, y, static_cast<uint32_t>(k)) % (palette ? static_cast<uint32_t>(l.palette.size()) : max + 1);
            }
            // On a diagonal pattern, remainder 0 is fully transparent, 1 fully opaque, and 2 to 4
            // keep the noise.
            if (alpha && (x + y) % 5 < 2) v[channels - 1] = (x + y) % 5 == 0 ? 0 : max;
            // Noise alone would seldom hit one exact 16-bit colour, so it is planted on about a
            // quarter of the pixels.
            if (l.transparent_colour && (x * 3 + y) % 4 == 0) {
                for (int k = 0; k < channels; ++k) v[k] = l.transparent[k];
            }
            // Compares the final samples instead of reusing the condition above, because noise can
            // also produce the colour by chance, often so at 2 bits. All channels must match for
            // the pixel to be transparent.
            bool clear = l.transparent_colour;
            for (int k = 0; k < channels; ++k) clear = clear && v[k] == l.transparent[k];
            for (int k = 0; k < channels; ++k) samples.push_back(static_cast<uint16_t>(v[k]));

            std::array<uint8_t, 3> rgb{};
            uint8_t a = 255;
            if (palette) {
                rgb = l.palette[v[0]];
                // Entries past the alpha list stay opaque: with alphas {0, 128, 255}, index 3
                // keeps 255.
                if (v[0] < l.palette_alpha.size()) a = l.palette_alpha[v[0]];
            } else {
                // Grey images repeat channel 0 in all three colours; in grey with alpha, channel 1
                // is the alpha and must not be read as a colour.
                for (int k = 0; k < 3; ++k) rgb[k] = to8(v[channels <= 2 ? 0 : k], max);
                if (alpha) a = to8(v[channels - 1], max);
                if (clear) a = 0;
            }
            for (uint8_t colour : rgb) expected.push_back(over_white(colour, a));
        }
    }
    return {make_png(l, c.width, c.height, samples), expected};
}

PngLayout layout(int colour_type, int depth) {
    PngLayout l;
    l.colour_type = colour_type;
    l.bit_depth = depth;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        // Asks for 2, 4 or 16 entries at depths 1, 2 and 4.
        l.palette = make_palette(depth == 8 ? 200 : std::size_t{1} << depth);
    }
    return l;
}

// Like the helpers below, takes its layout by value and returns the changed copy, so that calls
// can be nested in the case table.
PngLayout interlaced(PngLayout l) {
    l.interlaced = true;
    return l;
}

PngLayout palette_alpha(PngLayout l, std::vector<uint8_t> alphas) {
    l.palette_alpha = std::move(alphas);
    return l;
}

PngLayout transparent(PngLayout l, std::array<uint16_t, 3> colour) {
    l.transparent_colour = true;
    l.transparent = colour;
    return l;
}

PngLayout extra_chunks(PngLayout l) {
    l.extra_chunks = true;
    return l;
}

constexpr int grey = PNG_COLOR_TYPE_GRAY;
constexpr int grey_alpha = PNG_COLOR_TYPE_GRAY_ALPHA;
constexpr int pal = PNG_COLOR_TYPE_PALETTE;
constexpr int rgb = PNG_COLOR_TYPE_RGB;
constexpr int rgba = PNG_COLOR_TYPE_RGB_ALPHA;

// Used by both the layout test and the mutation run. Names become part of test names, so they must
// be unique and hold only letters, digits and underscores. Cases without a size are 13 x 11; the
// small interlaced ones leave some Adam7 passes without pixels, as 1 x 1 does with all but the
// first.
std::vector<PngCase> png_cases() {
    return {
        {"grey1", layout(grey, 1)},
        {"grey2", layout(grey, 2)},
        {"grey4", layout(grey, 4)},
        {"grey8", layout(grey, 8)},
        {"grey16", layout(grey, 16)},
        {"grey2_trns", transparent(layout(grey, 2), {1, 0, 0})},
        {"grey16_trns", transparent(layout(grey, 16), {40000, 0, 0})},
        {"grey_alpha8", layout(grey_alpha, 8)},
        {"grey_alpha16", layout(grey_alpha, 16)},
        {"palette1", layout(pal, 1)},
        {"palette2_trns", palette_alpha(layout(pal, 2), {0, 128, 255})},
        {"palette4", layout(pal, 4)},
        {"palette8_trns", palette_alpha(layout(pal, 8), {0, 1, 64, 127, 128, 254})},
        {"rgb8", layout(rgb, 8)},
        {"rgb8_trns", transparent(layout(rgb, 8), {10, 200, 30})},
        {"rgb16", layout(rgb, 16)},
        {"rgb16_trns", transparent(layout(rgb, 16), {65535, 0, 32768})},
        {"rgba8", layout(rgba, 8)},
        {"rgba16", layout(rgba, 16)},
        {"srgb_and_text_unchanged", extra_chunks(layout(rgb, 8))},
        {"interlaced_grey1", interlaced(layout(grey, 1)), 9, 7},
        {"interlaced_grey16", interlaced(layout(grey, 16)), 16, 16},
        {"interlaced_palette4_trns_1x1", palette_alpha(interlaced(layout(pal, 4)), {50}), 1, 1},
        {"interlaced_palette8", interlaced(layout(pal, 8)), 4, 6},
        {"interlaced_rgb8_3x2", interlaced(layout(rgb, 8)), 3, 2},
        {"interlaced_rgb8_1x9", transparent(interlaced(layout(rgb, 8)), {10, 200, 30}), 1, 9},
        {"interlaced_grey_alpha8_5x1", interlaced(layout(grey_alpha, 8)), 5, 1},
        {"interlaced_rgba16", interlaced(layout(rgba, 16)), 33, 17},
    };
}

class PngLayouts : public testing::TestWithParam<PngCase> {};

TEST_P(PngLayouts, RowsEqualTheSourcePixels) {
    const PngCase& c = GetParam();
    const MadePng made = make_case(c);
    TempDir dir;
    write_file(dir / "image.png", made.file);
    MemorySink sink;
    const PlugResult result = convert_png_file((dir / "image.png").string(), sink);
    // These checks are fatal because the loop below indexes the sink's pixels by the expected
    // size.
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.error) << " " << result.detail;
    ASSERT_TRUE(sink.all_rows());
    ASSERT_EQ(sink.width, static_cast<int32_t>(c.width));
    ASSERT_EQ(sink.height, static_cast<int32_t>(c.height));
    for (std::size_t i = 0; i < made.expected.size(); ++i) {
        ASSERT_EQ(sink.rgb[i], made.expected[i]) << "pixel " << i / 3 << " channel " << i % 3;
    }
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, PngLayouts, testing::ValuesIn(png_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Beyond returning the result, checks what must hold for any input: no misuse of the sink, and no
// success with an incomplete image. Rows delivered before an error are allowed.
PlugResult convert_bytes(const TempDir& dir, const Bytes& file) {
    write_file(dir / "bad.png", file);
    CountingSink sink;
    PlugResult result = convert_png_file((dir / "bad.png").string(), sink);
    EXPECT_FALSE(sink.misuse);
    EXPECT_FALSE(result.ok() && !sink.complete());
    return result;
}

// The first IDAT chunk's data, for edits of the compressed stream.
std::size_t image_data_at(const Bytes& png) {
    // Starts after the 8-byte signature. Each chunk has 12 bytes besides its data (length, type
    // and CRC), which is the step to the next one.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = png_get_uint_32(&png[at]);
        if (std::equal(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       std::begin("IDAT"))) {
            return at + 8;
        }
        at += 12 + length;
    }
    throw std::runtime_error("no IDAT");
}

TEST(PngReader, RefusesBrokenFiles) {
    TempDir dir;
    const Bytes good = make_case({"rgb8", layout(rgb, 8), 40, 30}).file;
    const auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)); };

    struct Case {
        const char* what;
        Bytes file;
        PlugError error;
    };
    Bytes header_crc = good;
    // The fields stay valid, so only the checksum can be the cause of the refusal.
    header_crc[png_header_crc_at] ^= 1;
    Bytes bad_depth = good;
    bad_depth[png_bit_depth_at] = 4;  // RGB has 8 or 16 bits
    // With a right CRC, the refusal must come from the depth itself.
    fix_header_crc(bad_depth);
    Bytes stream = good;
    const std::size_t data_at = image_data_at(stream);
    // Starts at 2 to leave the two-byte zlib header as it was, so that the damage lies in the
    // compressed data.
    for (std::size_t i = 2; i < 30; ++i) stream[data_at + i] ^= 0x55;
    PngLayout short_palette = layout(pal, 4);
    // Three entries remain, so index 9 below fits in 4 bits but names no colour.
    short_palette.palette.resize(3);
    const Bytes index = make_png(short_palette, 2, 1, {1, 9});
    // The last 40 bytes of the good file are IEND (12), the IDAT CRC (4) and 24 of image data, so
    // that cut ends inside the data. The size cases pin the limit on a side from both directions:
    // 32768 is too large, while 30000 is accepted and fails only for lack of data.
    const std::vector<Case> cases = {
        {"empty", {}, PlugError::bad_magic},
        {"not a PNG", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, PlugError::bad_magic},
        {"cut in the signature", cut(6), PlugError::bad_magic},
        {"cut in the header", cut(20), PlugError::truncated},
        {"cut after the header", cut(png_header_end), PlugError::truncated},
        {"cut in the image data", cut(good.size() - 40), PlugError::truncated},
        {"header CRC", header_crc, PlugError::bad_header},
        {"RGB of 4 bits", bad_depth, PlugError::bad_header},
        {"corrupt image data", stream, PlugError::decode},
        {"index beyond the palette", index, PlugError::palette_index},
        {"32768 wide", with_png_size(good, 32768, 30), PlugError::too_large},
        {"40000 high", with_png_size(good, 40, 40000), PlugError::too_large},
        {"no rows", with_png_size(good, 40, 0), PlugError::bad_size},
        {"30000 x 30000 in a small file", with_png_size(good, 30000, 30000), PlugError::truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlugResult result = convert_bytes(dir, c.file);
        EXPECT_EQ(result.error, c.error) << result.detail;
    }

    // Interlaced images have a bound of their own on the pixel count: 8192 x 8192 is still taken,
    // and one more column is refused.
    Bytes interlaced_rgb = make_case({"i", interlaced(layout(rgb, 8)), 40, 30}).file;
    const PlugResult big = convert_bytes(dir, with_png_size(interlaced_rgb, 8193, 8192));
    EXPECT_EQ(big.error, PlugError::too_large_interlaced);
    EXPECT_EQ(big.detail, "8193 x 8192");
    // At the bound the image is taken; this small file then lacks its data.
    EXPECT_EQ(convert_bytes(dir, with_png_size(interlaced_rgb, 8192, 8192)).error, PlugError::truncated);

    MemorySink sink;
    EXPECT_EQ(convert_png_file((dir / "missing.png").string(), sink).error, PlugError::open_input);
}

// Broken chunks and data must end in an error, never in a sink call outside
// the image or an overrun (which the sanitizer build catches).
TEST(PngReader, MutatedFilesEitherConvertWhollyOrFail) {
    TempDir dir;
    // A fixed seed, so that a failure can be repeated.
    test::Random rng(4711);
    MutationTally tally;
    const MutantConverter convert = [&](const Bytes& file, CountingSink& sink) {
        write_file(dir / "mutated.png", file);
        return std::optional(convert_png_file((dir / "mutated.png").string(), sink));
    };
    for (const PngCase& c : png_cases()) {
        const Bytes original = make_case(c).file;
        // A fatal failure inside run only leaves run itself; this macro makes it end the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(tally.run(c.name, original, 40, rng, 0, original.size(), convert));
    }
    tally.expect_both_outcomes();
}

}  // namespace
}  // namespace zr::test

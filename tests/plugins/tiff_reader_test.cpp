// TIF_PLUG's reader, in process: TIFFs written through libtiff in many
// layouts against the source pixels, the refusals of broken files, and a
// bounded mutation run over all layouts.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "support.h"
#include "support/random.h"
#include "tif/tiff_reader.h"
#include "tiff_fixtures.h"

namespace zr::test {
namespace {

using Rgb = std::array<uint8_t, 3>;

// Hashes position and sample number into one byte. The unsigned products wrap by definition, so
// the stored samples and the expected colours can call this separately and agree. The s + 1 keeps
// sample 0 at the origin from hashing to zero.
uint8_t noise8(uint32_t x, uint32_t y, uint32_t s) {
    uint32_t h = x * 73856093u ^ y * 19349663u ^ (s + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return static_cast<uint8_t>((h ^ (h >> 15)) & 0xFF);
}

// Smooth content, for the lossy layouts.
uint8_t smooth8(uint32_t x, uint32_t y, uint32_t s) {
    // The largest value comes from x = 39, y = 19, s = 2: 40 + 78 + 38 + 60 = 216, so the cast
    // loses nothing.
    return static_cast<uint8_t>(40 + 2 * x + 2 * y + 30 * s);  // below 256 up to 40 x 20
}

// Image position (x, y) to the stored position in a stored image of w x h,
// for each orientation; 5 to 8 swap the image's sides.
std::pair<uint32_t, uint32_t> stored_at(uint16_t orientation, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // w and h are the stored sides. In the swapped cases x runs below h and y below w, so the
    // unsigned subtractions cannot wrap. With 13 x 7 stored and ORIENTATION_RIGHTTOP, image
    // position (0, 0) maps to stored (0, 6).
    switch (orientation) {
        case ORIENTATION_TOPRIGHT: return {w - 1 - x, y};
        case ORIENTATION_BOTRIGHT: return {w - 1 - x, h - 1 - y};
        case ORIENTATION_BOTLEFT: return {x, h - 1 - y};
        case ORIENTATION_LEFTTOP: return {y, x};
        case ORIENTATION_RIGHTTOP: return {y, h - 1 - x};
        case ORIENTATION_RIGHTBOT: return {w - 1 - y, h - 1 - x};
        case ORIENTATION_LEFTBOT: return {w - 1 - y, x};
        default: return {x, y};
    }
}

// One layout with two independent descriptions of its content: the raw samples to write and the
// 8-bit RGB the reader must deliver. Both are functions of position alone, so a layout may change
// its size without new pixel data.
struct TiffCase {
    const char* name;
    TiffLayout layout;
    SampleFunction sample;                                  // stored samples
    // Asking at stored positions keeps orientation out of the colour functions; the test body
    // applies it through stored_at.
    std::function<Rgb(uint32_t x, uint32_t y)> expected;    // at stored positions
    // Zero demands exact equality. The JPEG and subsampled cases set a tolerance for compression
    // and rounding.
    int max_error = 0;                                      // per channel
};

// With the default height of 7, strips of 3 rows come out as 3, 3 and 1, so the last strip is
// shorter than the others.
TiffLayout rgb(uint32_t rows_per_strip = 3) {
    TiffLayout l;
    l.rows_per_strip = rows_per_strip;
    return l;
}

// The layout is taken by value and the change runs at once, so the caller's layout stays as it was
// and a lambda passed here may capture locals by reference.
TiffLayout with(TiffLayout l, const std::function<void(TiffLayout&)>& change) {
    change(l);
    return l;
}

uint32_t rgb_sample(uint32_t x, uint32_t y, uint16_t s) { return noise8(x, y, s); }
Rgb rgb_colour(uint32_t x, uint32_t y) { return {noise8(x, y, 0), noise8(x, y, 1), noise8(x, y, 2)}; }
Rgb grey(uint8_t g) { return {g, g, g}; }

// Alpha that is either fully transparent or fully opaque.
uint32_t binary_alpha(uint32_t x, uint32_t y) { return (x + 2 * y) % 3 == 0 ? 0u : 255u; }

// Builds the three channel runs of n entries each, one after the other. Multiplying by 257 spreads
// an 8-bit level over 16 bits, 255 becoming 65535, so palette_colour can divide it back exactly.
// bits may be at most 8, or 255 - i would go below zero.
std::vector<uint16_t> colormap(int bits) {
    const std::size_t n = std::size_t{1} << bits;
    std::vector<uint16_t> map(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        map[i] = static_cast<uint16_t>(((i * 37 + 5) & 0xFF) * 257);
        map[n + i] = static_cast<uint16_t>((255 - i) * 257);
        map[2 * n + i] = static_cast<uint16_t>(((i * i) & 0xFF) * 257);
    }
    return map;
}

Rgb palette_colour(const std::vector<uint16_t>& map, uint32_t index) {
    // The entries per channel follow from the map's size, so the same function serves the 16-entry
    // and the 256-entry maps. The index must be below n, or it would read into the next channel.
    const std::size_t n = map.size() / 3;
    return {static_cast<uint8_t>(map[index] / 257), static_cast<uint8_t>(map[n + index] / 257),
            static_cast<uint8_t>(map[2 * n + index] / 257)};
}

TiffCase oriented(const char* name, uint16_t orientation, uint32_t tile) {
    TiffLayout l = rgb(2);
    l.orientation = orientation;
    l.tile = tile;
    // Tiles of 16 on 37 x 21 need three columns and two rows, with only 5 columns and 5 rows of
    // pixels in the last ones. Flips therefore have to cope with partly filled edge tiles.
    if (tile) {
        l.width = 37;
        l.height = 21;
    }
    // expected() is asked at stored positions; see the test body.
    return {name, l, rgb_sample, rgb_colour};
}

// YCbCr to RGB as the TIFF rules define it with the default coefficients
// and reference levels.
Rgb from_ycbcr(double y, double cb, double cr) {
    // Rounds before clamping. The limits are long because lround returns long and std::clamp needs
    // one common type.
    const auto c = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    // Y 40, Cb 100, Cr 150 gives red 70.8, green 33.9 and blue -9.6, which become 71, 34 and 0.
    // That is the top left pixel of the ycbcr_subsampled_2x2 case.
    return {c(y + 1.402 * (cr - 128)), c(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
            c(y + 1.772 * (cb - 128))};
}

// A case stored another way, named anew.
TiffCase variant(const std::vector<TiffCase>& cases, const char* base, const char* name,
                  const std::function<void(TiffLayout&)>& change) {
    // Names are compared as strings, since comparing the char pointers would not compare the text.
    const auto found = std::find_if(cases.begin(), cases.end(), [&](const TiffCase& c) {
        return std::string(c.name) == base;
    });
    // A misspelt base name throws instead of silently dropping the case.
    if (found == cases.end()) throw std::logic_error(base);
    // The sample and expected functions are copied unchanged, so the change may alter how pixels
    // are stored but not what the stored numbers mean.
    TiffCase c = *found;
    c.name = name;
    change(c.layout);
    return c;
}

// The cases that describe their own pixels; tiff_cases derives the rest from them. The layout
// lambdas run inside with() and may refer to the local colour maps, but the expected functions
// outlive this call and so capture their map by value. A 4-bit grey level expands by 17, taking 15
// to 255.
std::vector<TiffCase> base_cases() {
    const std::vector<uint16_t> map8 = colormap(8);
    const std::vector<uint16_t> map4 = colormap(4);
    return {
        {"rgb8_strips", rgb(), rgb_sample, rgb_colour},
        {"rgb8_lzw_predictor", with(rgb(2), [](auto& l) { l.compression = COMPRESSION_LZW; l.predictor = 2; }),
         rgb_sample, rgb_colour},
        {"rgb8_one_deflate_strip", with(rgb(7), [](auto& l) { l.compression = COMPRESSION_ADOBE_DEFLATE; }),
         rgb_sample, rgb_colour},
        {"rgb16_deflate", with(rgb(), [](auto& l) { l.bits = 16; l.compression = COMPRESSION_ADOBE_DEFLATE; }),
         [](uint32_t x, uint32_t y, uint16_t s) { return noise8(x, y, s) * 257u + 100u; }, rgb_colour},
        {"rgb8_separate_planes", with(rgb(), [](auto& l) { l.planar = PLANARCONFIG_SEPARATE; }),
         rgb_sample, rgb_colour},
        {"rgb8_tiles", with(rgb(), [](auto& l) { l.tile = 16; l.width = 37; l.height = 21; }),
         rgb_sample, rgb_colour},
        {"rgb8_tiles_separate_lzw",
         with(rgb(), [](auto& l) { l.tile = 16; l.width = 37; l.height = 21; l.planar = PLANARCONFIG_SEPARATE;
                                   l.compression = COMPRESSION_LZW; }),
         rgb_sample, rgb_colour},
        {"grey8_packbits",
         with(rgb(), [](auto& l) { l.photometric = PHOTOMETRIC_MINISBLACK; l.samples = 1; l.compression = COMPRESSION_PACKBITS; }),
         [](uint32_t x, uint32_t y, uint16_t) { return uint32_t{noise8(x, y, 0)}; },
         [](uint32_t x, uint32_t y) { return grey(noise8(x, y, 0)); }},
        {"grey4", with(rgb(), [](auto& l) { l.photometric = PHOTOMETRIC_MINISBLACK; l.samples = 1; l.bits = 4; }),
         [](uint32_t x, uint32_t y, uint16_t) { return noise8(x, y, 0) % 16u; },
         [](uint32_t x, uint32_t y) { return grey(static_cast<uint8_t>(noise8(x, y, 0) % 16 * 17)); }},
        {"grey16", with(rgb(), [](auto& l) { l.photometric = PHOTOMETRIC_MINISBLACK; l.samples = 1; l.bits = 16; }),
         [](uint32_t x, uint32_t y, uint16_t) { return noise8(x, y, 0) * 257u; },
         [](uint32_t x, uint32_t y) { return grey(noise8(x, y, 0)); }},
        {"bilevel_g4_min_is_white",
         with(rgb(), [](auto& l) { l.photometric = PHOTOMETRIC_MINISWHITE; l.samples = 1; l.bits = 1;
                                   // In min-is-white data a stored 1 is black, so odd noise is
                                   // expected as 0 and even noise as 255. The min-is-black tiles
                                   // in the next case expect the reverse.
                                   l.compression = COMPRESSION_CCITTFAX4; }),
         [](uint32_t x, uint32_t y, uint16_t) { return noise8(x, y, 0) % 2u; },
         [](uint32_t x, uint32_t y) { return grey(noise8(x, y, 0) % 2 ? 0 : 255); }},
        {"bilevel_tiles", with(rgb(), [](auto& l) { l.photometric = PHOTOMETRIC_MINISBLACK; l.samples = 1; l.bits = 1;
                                                    // At one bit per pixel a tile row is 2 bytes, while
                                                    // the 37-pixel image row ends inside a byte, so the
                                                    // last tile column holds only 5 meaningful bits per
                                                    // row.
                                                    l.tile = 16; l.width = 37; l.height = 21; }),
         [](uint32_t x, uint32_t y, uint16_t) { return noise8(x, y, 0) % 2u; },
         [](uint32_t x, uint32_t y) { return grey(noise8(x, y, 0) % 2 ? 255 : 0); }},
        {"palette8", with(rgb(), [&](auto& l) { l.photometric = PHOTOMETRIC_PALETTE; l.samples = 1; l.colormap = map8; }),
         [](uint32_t x, uint32_t y, uint16_t) { return uint32_t{noise8(x, y, 0)}; },
         [map8](uint32_t x, uint32_t y) { return palette_colour(map8, noise8(x, y, 0)); }},
        {"palette4_lzw", with(rgb(), [&](auto& l) { l.photometric = PHOTOMETRIC_PALETTE; l.samples = 1; l.bits = 4;
                                                    // The map has 16 entries, so both functions reduce
                                                    // the noise modulo 16 to keep the index within it.
                                                    // Two pixels share a byte, and a row of 13 ends in
                                                    // half a byte.
                                                    l.colormap = map4; l.compression = COMPRESSION_LZW; }),
         [](uint32_t x, uint32_t y, uint16_t) { return noise8(x, y, 0) % 16u; },
         [map4](uint32_t x, uint32_t y) { return palette_colour(map4, noise8(x, y, 0) % 16u); }},
        {"rgba8_unassociated", with(rgb(), [](auto& l) { l.samples = 4; l.extra_samples = {EXTRASAMPLE_UNASSALPHA}; }),
         [](uint32_t x, uint32_t y, uint16_t s) { return s == 3 ? binary_alpha(x, y) : noise8(x, y, s); },
         [](uint32_t x, uint32_t y) { return binary_alpha(x, y) ? rgb_colour(x, y) : grey(255); }},
        {"rgba8_associated_partial",
         with(rgb(), [](auto& l) { l.samples = 4; l.extra_samples = {EXTRASAMPLE_ASSOCALPHA}; }),
         // Premultiplied colour: each channel at most the pixel's alpha.
         [](uint32_t x, uint32_t y, uint16_t s) { const uint32_t a = noise8(x, y, 3);
                                                  // The modulus is a + 1 so that the colour can equal
                                                  // the alpha and a zero alpha does not divide by
                                                  // zero.
                                                  return s == 3 ? a : noise8(x, y, s) % (a + 1); },
         [](uint32_t x, uint32_t y) { const uint32_t a = noise8(x, y, 3);
                                      Rgb c{};
                                      // Premultiplied colour over white needs only an addition, so
                                      // partial alpha stays exact too. With alpha 100 and noise
                                      // 230 the stored value is 230 % 101 = 28 and the result 28 +
                                      // 155 = 183. The sum cannot pass 255, because the stored
                                      // value is at most the alpha.
                                      for (uint32_t s = 0; s < 3; ++s) c[s] = static_cast<uint8_t>(noise8(x, y, s) % (a + 1) + 255 - a);
                                      return c; }},
        {"grey_alpha8", with(rgb(), [](auto& l) { l.photometric = PHOTOMETRIC_MINISBLACK; l.samples = 2;
                                                  // Of the two samples the second is the alpha,
                                                  // declared by the one extra sample. Where it is 0
                                                  // the expected grey is white, whatever the stored
                                                  // level.
                                                  l.extra_samples = {EXTRASAMPLE_UNASSALPHA}; }),
         [](uint32_t x, uint32_t y, uint16_t s) { return s == 1 ? binary_alpha(x, y) : noise8(x, y, 0); },
         [](uint32_t x, uint32_t y) { return grey(binary_alpha(x, y) ? noise8(x, y, 0) : 255); }},
        {"cmyk8", with(rgb(), [](auto& l) { l.photometric = PHOTOMETRIC_SEPARATED; l.samples = 4; }),
         // Black either absent or full, so that the result is exact.
         [](uint32_t x, uint32_t y, uint16_t s) { return s == 3 ? binary_alpha(x, y) : noise8(x, y, s); },
         [](uint32_t x, uint32_t y) {
             // Full black hides the other inks. Without black each channel is 255 minus its ink,
             // so cyan 200 leaves red 55.
             if (binary_alpha(x, y)) return grey(0);
             return Rgb{static_cast<uint8_t>(255 - noise8(x, y, 0)), static_cast<uint8_t>(255 - noise8(x, y, 1)),
                        static_cast<uint8_t>(255 - noise8(x, y, 2))};
         }},
        oriented("bottom_left_strips", ORIENTATION_BOTLEFT, 0),
        oriented("top_right_strips", ORIENTATION_TOPRIGHT, 0),
        oriented("bottom_right_strips", ORIENTATION_BOTRIGHT, 0),
        oriented("bottom_left_tiles", ORIENTATION_BOTLEFT, 16),
        oriented("top_right_tiles", ORIENTATION_TOPRIGHT, 16),
        oriented("left_top_strips", ORIENTATION_LEFTTOP, 0),
        oriented("right_top_strips", ORIENTATION_RIGHTTOP, 0),
        oriented("right_bottom_tiles", ORIENTATION_RIGHTBOT, 16),
        oriented("left_bottom_tiles", ORIENTATION_LEFTBOT, 16),
        {"ycbcr_jpeg", with(rgb(16), [](auto& l) { l.width = 40; l.height = 20; l.photometric = PHOTOMETRIC_YCBCR;
                                                   // The 20 rows fall into strips of 16 and 4. JPEG
                                                   // strips other than the last need a multiple of the
                                                   // MCU height, and 16 also suits chroma halved
                                                   // vertically.
                                                   l.compression = COMPRESSION_JPEG; l.jpeg_quality = 95; }),
         [](uint32_t x, uint32_t y, uint16_t s) { return uint32_t{smooth8(x, y, s)}; },
         [](uint32_t x, uint32_t y) { return Rgb{smooth8(x, y, 0), smooth8(x, y, 1), smooth8(x, y, 2)}; }, 8},
        {"ycbcr_subsampled_2x2", with(rgb(4), [](auto& l) { l.photometric = PHOTOMETRIC_YCBCR; l.ycbcr_subsampling = 2; }),
         [](uint32_t x, uint32_t y, uint16_t s) {
             // The explicit uint32_t makes both return statements the same type, which the
             // lambda's deduced return type requires.
             if (s == 0) return uint32_t{smooth8(x, y, 0)};
             return s == 1 ? 100u + x : 150u - y;  // taken at the block's top left
         },
         [](uint32_t x, uint32_t y) {
             // The integer division rounds down to the block's first column and row before the sum
             // turns to double. Pixel (5, 3) takes Cb 104 and Cr 148 from position (4, 2).
             return from_ycbcr(smooth8(x, y, 0), 100.0 + x / 2 * 2, 150.0 - y / 2 * 2);
         }, 2},
    };
}

// Separate planes, in strips of a few rows, in one strip per plane and in
// tiles, for each kind of colour, alpha and black plane; uncompressed rows
// of the other byte order and bit order.
std::vector<TiffCase> tiff_cases() {
    // Variants are looked up in the base cases only: the second list is complete before it is
    // appended, so one variant cannot build on another.
    std::vector<TiffCase> cases = base_cases();
    const auto separate = [](uint32_t rows_per_strip, uint32_t tile) {
        return [=](TiffLayout& l) {
            l.planar = PLANARCONFIG_SEPARATE;
            // Zero rows asks for one strip per plane, as high as the image the base case declares.
            l.rows_per_strip = rows_per_strip == 0 ? l.height : rows_per_strip;
            if (tile != 0) {
                l.tile = tile;
                l.width = 37;
                l.height = 21;
            }
        };
    };
    // Applies the strip form of separate, then replaces the base case's compression with LZW.
    const auto separate_lzw = [&](uint32_t rows_per_strip) {
        return [=](TiffLayout& l) {
            separate(rows_per_strip, 0)(l);
            l.compression = COMPRESSION_LZW;
        };
    };
    const std::vector<TiffCase> more = {
        variant(cases, "rgb8_strips", "rgb8_separate_one_lzw_strip", separate_lzw(0)),
        variant(cases, "rgb16_deflate", "rgb16_separate_one_deflate_strip", separate(0, 0)),
        variant(cases, "rgba8_unassociated", "rgba8_separate", separate(2, 0)),
        variant(cases, "rgba8_unassociated", "rgba8_separate_tiles", separate(0, 16)),
        variant(cases, "grey_alpha8", "grey_alpha8_separate_one_strip", separate_lzw(0)),
        variant(cases, "cmyk8", "cmyk8_separate", separate(3, 0)),
        variant(cases, "cmyk8", "cmyk8_separate_tiles", separate(0, 16)),
        variant(cases, "bottom_right_strips", "bottom_right_separate_one_strip", separate_lzw(0)),
        variant(cases, "bottom_left_tiles", "bottom_left_separate_tiles", separate(0, 16)),
        variant(cases, "right_top_strips", "right_top_separate_one_strip", separate_lzw(0)),
        variant(cases, "ycbcr_subsampled_2x2", "ycbcr_subsampled_right_bottom",
                [](TiffLayout& l) { l.orientation = ORIENTATION_RIGHTBOT; }),
        variant(cases, "rgb8_strips", "rgb8_separate_one_uncompressed_strip", separate(0, 0)),
        variant(cases, "rgba8_unassociated", "rgba8_separate_uncompressed", separate(3, 0)),
        variant(cases, "rgb16_deflate", "rgb16_big_endian_separate_uncompressed", [&](TiffLayout& l) {
            separate(2, 0)(l);
            // The base case is deflated, so compression has to be reset for the rows to be stored
            // plain.
            l.compression = COMPRESSION_NONE;
            l.big_endian = true;
        }),
        variant(cases, "rgb16_deflate", "rgb16_big_endian_deflate", [](TiffLayout& l) { l.big_endian = true; }),
        variant(cases, "grey4", "grey4_lsb_first", [](TiffLayout& l) { l.fill_order = FILLORDER_LSB2MSB; }),
        variant(cases, "bilevel_tiles", "bilevel_lsb_first_strips", [](TiffLayout& l) {
            // Clearing the tile size goes back to strips but keeps the 37 x 21 image, whose rows
            // fill 5 bytes with 3 bits left over at the end.
            l.tile = 0;
            l.fill_order = FILLORDER_LSB2MSB;
        }),
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TiffCase. It makes a failure show the case's name instead of its raw bytes.
void PrintTo(const TiffCase& c, std::ostream* os) { *os << c.name; }

class TiffLayouts : public testing::TestWithParam<TiffCase> {};

TEST_P(TiffLayouts, RowsEqualTheSourcePixels) {
    const TiffCase& c = GetParam();
    TempDir dir;
    const auto path = dir / "image.tif";
    // The second page differs from the first, so a reader that went on to it, or picked it
    // instead, would fail the comparisons below.
    write_tiff(path, c.layout, c.sample, /*second_page=*/true);
    MemorySink sink;
    const PlugResult result = convert_tiff_file(path.string(), sink);
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.error) << " " << result.detail;
    ASSERT_TRUE(sink.all_rows());
    // Orientations 5 to 8 start at ORIENTATION_LEFTTOP and exchange the sides, so 13 x 7 stored is
    // expected as 7 x 13.
    const bool transposed = c.layout.orientation >= ORIENTATION_LEFTTOP;
    const uint32_t w = transposed ? c.layout.height : c.layout.width;
    const uint32_t h = transposed ? c.layout.width : c.layout.height;
    // The size checks are fatal because the loops below index the sink's pixels by w and h.
    ASSERT_EQ(sink.width, static_cast<int32_t>(w));
    ASSERT_EQ(sink.height, static_cast<int32_t>(h));
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The walk goes over the delivered image and looks back to the stored pixel it came
            // from, so each output position is checked once.
            const auto [sx, sy] = stored_at(c.layout.orientation, x, y, c.layout.width, c.layout.height);
            const Rgb want = c.expected(sx, sy);
            for (std::size_t ch = 0; ch < 3; ++ch) {
                const int got = sink.rgb[(static_cast<std::size_t>(y) * w + x) * 3 + ch];
                worst = std::max(worst, std::abs(got - want[ch]));
                // Exact cases stop at the first wrong channel and name its position. The others
                // run to the end and are judged by the largest difference.
                if (c.max_error == 0) {
                    ASSERT_EQ(got, want[ch]) << "at " << x << "," << y << " channel " << ch;
                }
            }
        }
    }
    EXPECT_LE(worst, c.max_error);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, TiffLayouts, testing::ValuesIn(tiff_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The file offset and position of a tag's inline value in the first
// directory of a little-endian classic TIFF.
std::size_t inline_value_at(const Bytes& file, uint16_t tag) {
    // Assembles numbers byte by byte, so the result does not depend on the byte order or alignment
    // rules of the machine running the test.
    const auto le16 = [&](std::size_t at) { return static_cast<uint32_t>(file[at] | file[at + 1] << 8); };
    const auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    // The classic header holds the byte order mark, the version and, at byte 4, the offset of the
    // first directory.
    const std::size_t ifd = le32(4);
    const uint32_t entries = le16(ifd);
    for (uint32_t i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow the 2-byte count. Each holds tag, type and count in 8 bytes,
        // then the value. With the directory at 200, entry 3 starts at 238 and its value at 246.
        const std::size_t entry = ifd + 2 + 12 * i;
        if (le16(entry) == tag) return entry + 8;
    }
    throw std::runtime_error("tag not found");
}

PlugResult convert_bytes(const TempDir& dir, const Bytes& file) {
    write_file(dir / "bad.tif", file);
    MemorySink sink;
    PlugResult result = convert_tiff_file((dir / "bad.tif").string(), sink);
    // Checked on every conversion made through this helper, so even a refused file must not have
    // misused the sink.
    EXPECT_FALSE(sink.misuse);
    return result;
}

TEST(TiffReader, RefusesBrokenFiles) {
    TempDir dir;
    const auto sample = [](uint32_t x, uint32_t y, uint16_t s) { return uint32_t{noise8(x, y, s)}; };
    // Seven rows per strip put the whole image in one strip. Its offset and byte count are then
    // single values held inside their entries, which inline_value_at relies on.
    write_tiff(dir / "good.tif", with(rgb(7), [](auto& l) { l.compression = COMPRESSION_LZW; }), sample);
    const Bytes good = read_file(dir / "good.tif");

    EXPECT_EQ(convert_bytes(dir, {}).error, PlugError::bad_magic);
    EXPECT_EQ(convert_bytes(dir, {'B', 'M', 0, 0, 0, 0}).error, PlugError::bad_magic);
    // The directory comes last in these files, so a cut loses it.
    EXPECT_EQ(convert_bytes(dir, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))).error,
              PlugError::bad_header);

    // A strip that claims more bytes than the file has.
    Bytes long_strip = good;
    const std::size_t count_at = inline_value_at(long_strip, TIFFTAG_STRIPBYTECOUNTS);
    // Setting the second byte raises the count to at least 0x4000, or 16384 bytes, while the image
    // is only 273 bytes before compression.
    long_strip[count_at + 1] = 0x40;
    EXPECT_EQ(convert_bytes(dir, long_strip).error, PlugError::decode);

    // Compressed data that is not LZW at all.
    Bytes garbage = good;
    const std::size_t data_at = [&] {
        const std::size_t at = inline_value_at(garbage, TIFFTAG_STRIPOFFSETS);
        // The low two bytes are enough for the offset in a file this small.
        return static_cast<std::size_t>(garbage[at] | garbage[at + 1] << 8);
    }();
    // A run of set bits reads as the 9-bit code 511, which no LZW table contains at the start of a
    // strip.
    std::fill(garbage.begin() + static_cast<std::ptrdiff_t>(data_at), garbage.begin() + static_cast<std::ptrdiff_t>(data_at + 40), 0xFF);
    EXPECT_EQ(convert_bytes(dir, garbage).error, PlugError::decode);

    // The temporary sink lives until the end of the full expression, so it outlasts the call that
    // writes to it.
    const PlugResult missing = convert_tiff_file((dir / "missing.tif").string(), *std::make_unique<MemorySink>());
    EXPECT_EQ(missing.error, PlugError::open_input);

    struct SizeCase {
        uint32_t width, height;
        PlugError error;
    };
    // The accepted width of 32767 and the refused 32768 pin the limit from both sides. A single
    // row or column keeps these files small.
    for (const SizeCase& s : {SizeCase{32768, 1, PlugError::too_large}, SizeCase{1, 40000, PlugError::too_large},
                              SizeCase{32767, 1, PlugError::none}}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        const auto path = dir / "size.tif";
        write_tiff(path, with(rgb(64), [&](auto& l) { l.width = s.width; l.height = s.height; }), sample);
        MemorySink sink;
        EXPECT_EQ(convert_tiff_file(path.string(), sink).error, s.error);
    }

    // 32-bit integer samples are beyond libtiff's RGBA reader.
    write_tiff(dir / "int32.tif", with(rgb(), [](auto& l) { l.bits = 32; }), sample);
    MemorySink sink;
    EXPECT_EQ(convert_tiff_file((dir / "int32.tif").string(), sink).error, PlugError::unsupported);
}

// The area libtiff's directory lives in (it writes it after the data).
std::size_t directory_offset(const Bytes& file) {
    return static_cast<std::size_t>(file[4] | file[5] << 8 | file[6] << 16);
}

// Pixels the mutated file declares, or 0 when libtiff cannot open it.
uint64_t declared_pixels(const std::filesystem::path& path) {
    TIFFSetErrorHandler(nullptr);  // quiet; the reader installs its own again
    TIFF* tif = TIFFOpen(path.c_str(), "rm");
    // Returning 0 keeps the mutant in the run, so the reader itself has to refuse it.
    if (tif == nullptr) return 0;
    // The zeros matter: TIFFGetField leaves the variable alone when the tag is missing, and the
    // product is then 0.
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tif);
    // Widened before multiplying, because two 32-bit sides can overflow 32 bits and slip under the
    // size limit.
    return uint64_t{width} * height;
}

// Broken directories and data must end in an error, never in a sink call
// outside the image or a buffer overrun (which the sanitizer build catches).
TEST(TiffReader, MutatedFilesEitherConvertWhollyOrFail) {
    TempDir dir;
    test::Random rng(7031);
    MutationTally tally;
    const auto path = dir / "mutated.tif";
    // An empty result skips the mutant. The limit is 4194304 pixels, so 2048 x 2048 is still
    // converted and one more row is not. The return type is spelled out because the two return
    // statements differ in type.
    const MutantConverter convert = [&](const Bytes& file, CountingSink& sink) -> std::optional<PlugResult> {
        write_file(path, file);
        // Huge declared sizes would only make the run long.
        if (declared_pixels(path) > (uint64_t{1} << 22)) return std::nullopt;
        return convert_tiff_file(path.string(), sink);
    };
    for (const TiffCase& c : tiff_cases()) {
        write_tiff(dir / "original.tif", c.layout, c.sample);
        const Bytes original = read_file(dir / "original.tif");
        // A fatal failure inside a helper only returns from that helper; this macro also ends the
        // loop over the layouts.
        ASSERT_NO_FATAL_FAILURE(
            tally.run(c.name, original, 60, rng, directory_offset(original), original.size(), convert));
    }
    tally.expect_both_outcomes();
}

}  // namespace
}  // namespace zr::test

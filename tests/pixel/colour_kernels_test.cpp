// The MCU layout kernel on every SIMD target: all 2^24 colours against the
// per-pixel conversion, and every layout against the MCU builders for runs
// of any length, writing nothing after the run, at the chroma products'
// ties, and within the range it gives for its samples. Other weights, with wrapping chroma sums, are in band_blocks_test.
#include "pixel/colour_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/fixed_point.h"
#include "common/settings.h"
#include "pixel/colour.h"
#include "reference/plain_mcu_builder.h"
#include "support/random.h"
#include "support/simd_targets.h"

namespace zr {
namespace {

// All 2^24 colours in four parts by their red byte, so that the parts run
// apart (the plain forms are slow in sanitizer builds), through the 1x1
// layout (Y, Cb and Cr of each pixel) and the grey one.
class EveryColour : public test::PerSimdTargetAndPart {};

constexpr int colour_parts = 4;

TEST_P(EveryColour, EqualsThePerPixelConversion) {
    const ColourWeights w = make_colour_weights();
    constexpr uint32_t part_colours = (1u << 24) / colour_parts;
    const uint32_t first = static_cast<uint32_t>(part()) * part_colours;
    const uint32_t end = first + part_colours;
    constexpr uint32_t mcus = 511;  // odd: the runs end in a single MCU where vectors hold two
    constexpr uint32_t row_pixels = 8 * mcus;
    constexpr uint32_t chunk = 8 * row_pixels;
    std::vector<uint8_t> rgb(3 * chunk);
    McuPixelRows pixels;
    pixels.mcus = mcus;
    for (std::size_t dy = 0; dy < 8; ++dy) pixels.rows[dy] = rgb.data() + 3 * row_pixels * dy;
    std::vector<Block> ycc(3 * mcus), grey(mcus);
    for (uint32_t base = first; base < end; base += chunk) {
        const uint32_t n = std::min(chunk, end - base);
        for (uint32_t i = 0; i < chunk; ++i) {
            const uint32_t v = base + std::min(i, n - 1);
            rgb[3 * i] = static_cast<uint8_t>(v >> 16);
            rgb[3 * i + 1] = static_cast<uint8_t>(v >> 8);
            rgb[3 * i + 2] = static_cast<uint8_t>(v);
        }
        lay_out_mcus(McuLayout::ycc_1x1, pixels, w, ycc.data());
        lay_out_mcus(McuLayout::grey, pixels, w, grey.data());
        for (uint32_t i = 0; i < n; ++i) {
            const reference::Ycc c = reference::convert_ycc(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], w);
            const uint32_t x = i % row_pixels;
            const std::size_t at = 8 * (i / row_pixels) + x % 8;
            const std::size_t m = x / 8;
            ASSERT_TRUE(ycc[3 * m][at] == c.y && ycc[3 * m + 1][at] == c.cb && ycc[3 * m + 2][at] == c.cr &&
                        grey[m][at] == c.y)
                << "pixel " << int{rgb[3 * i]} << "," << int{rgb[3 * i + 1]} << "," << int{rgb[3 * i + 2]}
                << ": kernel " << ycc[3 * m][at] << " " << ycc[3 * m + 1][at] << " " << ycc[3 * m + 2][at]
                << " grey " << grey[m][at] << ", plain " << c.y << " " << c.cb << " " << c.cr;
        }
    }
}

class McuLayoutKernel : public test::PerSimdTarget {};

// Random rows of their own, at odd addresses, as the builders' pixel source.
struct RandomRows {
    std::vector<std::vector<uint8_t>> rows;

    RandomRows(std::size_t height, std::size_t width, test::Random& rng) : rows(height) {
        for (auto& row : rows) {
            row.resize(3 * width + 1);
            for (auto& byte : row) byte = static_cast<uint8_t>(rng());
        }
    }
    const uint8_t* row(std::size_t y) const { return rows[y].data() + 1; }
    Pixel operator()(int16_t x, int16_t y) const {
        const uint8_t* p = row(static_cast<std::size_t>(y)) + 3 * static_cast<std::size_t>(x);
        return {p[0], p[1], p[2]};
    }
};

// Runs of 0..9 MCUs: each MCU's blocks are the builders', and the blocks
// after the run keep what they held.
TEST_P(McuLayoutKernel, EqualsTheBuildersForRunsOfAnyLength) {
    const ColourWeights w = make_colour_weights();
    test::Random rng(5);
    Block guard;
    guard.fill(0x5A5A);
    for (const McuLayout layout : {McuLayout::grey, McuLayout::ycc_1x1, McuLayout::ycc_2x1, McuLayout::ycc_2x2}) {
        const McuShape shape = mcu_shape(layout);
        const auto per_mcu = static_cast<std::size_t>(shape.blocks);
        for (std::size_t mcus = 0; mcus <= 9; ++mcus) {
            const RandomRows source(static_cast<std::size_t>(shape.height), static_cast<std::size_t>(shape.width) * mcus,
                                    rng);
            McuPixelRows pixels;
            pixels.mcus = mcus;
            for (std::size_t dy = 0; dy < static_cast<std::size_t>(shape.height); ++dy) pixels.rows[dy] = source.row(dy);
            std::vector<Block> blocks(per_mcu * (mcus + 1), guard);
            lay_out_mcus(layout, pixels, w, blocks.data());
            for (std::size_t m = 0; m < mcus; ++m) {
                McuBuffer expected;
                reference::build_mcu(layout, source, w, expected.blocks.data(), static_cast<int16_t>(m), 0);
                for (std::size_t b = 0; b < per_mcu; ++b) {
                    ASSERT_EQ(blocks[per_mcu * m + b], expected.blocks[b])
                        << "layout " << static_cast<int>(layout) << ", " << mcus << " MCUs, MCU " << m << " block " << b;
                }
            }
            for (std::size_t b = per_mcu * mcus; b < blocks.size(); ++b) {
                ASSERT_EQ(blocks[b], guard) << "layout " << static_cast<int>(layout) << ", " << mcus << " MCUs";
            }
        }
    }
}

// Chroma weights with few trailing zero bits have their product ties out of
// the reach of a sample less the luminance, unless large luminance weights
// extend that reach: pixels that hit a negative tie (found by the plain
// product) in every layout against the builders, under weights whose ties
// are in reach and under ones just out of it.
TEST_P(McuLayoutKernel, ChromaTiesRoundAsTheBuildersAtEveryReach) {
    struct Case {
        ColourWeights w;
        bool ties;  // whether some pixel hits a negative tie of a chroma product
    };
    const Case cases[] = {
        {make_colour_weights(), false},
        {{9798, 19235, 3736, 18496, 23368}, true},     // ties at 256 and 2048
        {{32767, 32767, 32767, 18492, 23372}, true},   // ties at 4096, luminance up to 12240
        {{16384, 16384, 1, 18492, -23372}, false},     // luminance up to 4080: ties at 4096 just out of reach
        {{16384, 16512, 4, 18492, 23372}, true},       // luminance up to 4096: one pixel, 255 255 0, hits one
    };
    test::Random rng(21);
    Block guard;
    guard.fill(0x5A5A);
    for (const Case& c : cases) {
        // The pixels whose Cb or Cr product is a negative tie (the first 4096
        // of them), among all colours; the rest of the rows random.
        std::vector<std::array<uint8_t, 3>> hits;
        for (uint32_t v = 0; v < (1u << 24) && hits.size() < 4096; ++v) {
            const uint8_t r = static_cast<uint8_t>(v >> 16), g = static_cast<uint8_t>(v >> 8), b = static_cast<uint8_t>(v);
            const auto lift = [](uint8_t x) { return static_cast<int16_t>(x << EncoderSettings::coef_shift); };
            const int16_t y = i16(fix_mul15(lift(r), c.w.r) + fix_mul15(lift(g), c.w.g) + fix_mul15(lift(b), c.w.b));
            for (const auto& [a, weight] : {std::pair{i16(lift(b) - y), c.w.cb}, std::pair{i16(lift(r) - y), c.w.cr}}) {
                if (fix_mul15(a, weight) != i16((int32_t{a} * weight + 16384) >> 15)) hits.push_back({r, g, b});
            }
        }
        EXPECT_EQ(!hits.empty(), c.ties) << c.w.r << " " << c.w.g << " " << c.w.b << " " << c.w.cb << " " << c.w.cr;
        for (const McuLayout layout : {McuLayout::ycc_1x1, McuLayout::ycc_2x1, McuLayout::ycc_2x2}) {
            const McuShape shape = mcu_shape(layout);
            const auto per_mcu = static_cast<std::size_t>(shape.blocks);
            constexpr std::size_t mcus = 7;
            RandomRows source(static_cast<std::size_t>(shape.height), static_cast<std::size_t>(shape.width) * mcus, rng);
            std::size_t next = 0;
            for (auto& row : source.rows) {
                for (std::size_t x = 0; !hits.empty() && x + 1 < row.size(); x += 3, next = (next + 1) % hits.size()) {
                    std::copy(hits[next].begin(), hits[next].end(), row.begin() + static_cast<std::ptrdiff_t>(x + 1));
                }
            }
            McuPixelRows pixels;
            pixels.mcus = mcus;
            for (std::size_t dy = 0; dy < static_cast<std::size_t>(shape.height); ++dy) pixels.rows[dy] = source.row(dy);
            std::vector<Block> blocks(per_mcu * mcus, guard);
            lay_out_mcus(layout, pixels, c.w, blocks.data());
            for (std::size_t m = 0; m < mcus; ++m) {
                McuBuffer expected;
                reference::build_mcu(layout, source, c.w, expected.blocks.data(), static_cast<int16_t>(m), 0);
                for (std::size_t b = 0; b < per_mcu; ++b) {
                    ASSERT_EQ(blocks[per_mcu * m + b], expected.blocks[b])
                        << "weights " << c.w.r << " " << c.w.g << " " << c.w.b << " " << c.w.cb << " " << c.w.cr
                        << ", layout " << static_cast<int>(layout) << ", MCU " << m << " block " << b;
                }
            }
        }
    }
}

// layout_sample_range bounds every sample the kernel writes, and where the
// luminance weights are not negative its ends are samples of some pixel of
// the 1x1 and grey layouts: the corners and the sweeps of one byte with the
// others at 0 or 255 hold them; the whole 16-bit range otherwise.
TEST_P(McuLayoutKernel, SamplesLieInTheLayoutsRangeAndReachItsEnds) {
    struct Case {
        ColourWeights w;
        bool narrow;  // a range narrower than 16 bits
    };
    const Case cases[] = {
        {make_colour_weights(), true},
        {{9798, 19235, 3736, 18496, 23368}, true},
        {{16384, 16384, 1, 18492, -23372}, true},
        {{0, 0, 0, 100, -200}, true},
        {{32767, 32767, 32767, 18492, 23372}, false},  // 2x2 sums could wrap
        {{-9798, 19235, 3736, 18492, 23372}, false},   // a negative luminance weight
    };
    test::Random rng(23);
    std::vector<std::array<uint8_t, 3>> special;
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<uint8_t>(v);
        for (const uint8_t o : {uint8_t{0}, uint8_t{255}}) {
            special.push_back({o, o, b});
            special.push_back({b, o, o});
        }
    }
    for (const Case& c : cases) {
        for (const McuLayout layout : {McuLayout::grey, McuLayout::ycc_1x1, McuLayout::ycc_2x1, McuLayout::ycc_2x2}) {
            const SampleRange range = layout_sample_range(layout, c.w);
            const std::string what = "layout " + std::to_string(static_cast<int>(layout)) + ", weights " +
                                     std::to_string(c.w.r) + " " + std::to_string(c.w.g) + " " + std::to_string(c.w.b) +
                                     " " + std::to_string(c.w.cb) + " " + std::to_string(c.w.cr);
            ASSERT_EQ(range.lowest > INT16_MIN || range.highest < INT16_MAX, c.narrow) << what;
            if (!c.narrow) continue;
            const McuShape shape = mcu_shape(layout);
            const auto height = static_cast<std::size_t>(shape.height);
            const std::size_t mcus = (special.size() + 20) / (height * static_cast<std::size_t>(shape.width)) + 1;
            RandomRows source(height, static_cast<std::size_t>(shape.width) * mcus, rng);
            std::size_t next = 0;
            for (auto& row : source.rows) {
                for (std::size_t x = 1; x + 3 <= row.size() && next < special.size(); x += 3, ++next) {
                    std::copy(special[next].begin(), special[next].end(), row.begin() + static_cast<std::ptrdiff_t>(x));
                }
            }
            McuPixelRows pixels;
            pixels.mcus = mcus;
            for (std::size_t dy = 0; dy < height; ++dy) pixels.rows[dy] = source.row(dy);
            std::vector<Block> blocks(static_cast<std::size_t>(shape.blocks) * mcus);
            lay_out_mcus(layout, pixels, c.w, blocks.data());
            int low = INT16_MAX, high = INT16_MIN;
            for (const Block& b : blocks) {
                for (const int16_t v : b) {
                    low = std::min<int>(low, v);
                    high = std::max<int>(high, v);
                }
            }
            EXPECT_GE(low, range.lowest) << what;
            EXPECT_LE(high, range.highest) << what;
            if (layout == McuLayout::grey || layout == McuLayout::ycc_1x1) {
                EXPECT_EQ(low, range.lowest) << what;
                EXPECT_EQ(high, range.highest) << what;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, McuLayoutKernel, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);
INSTANTIATE_TEST_SUITE_P(Simd, EveryColour,
                         ::testing::Combine(::testing::ValuesIn(runnable_simd_targets()),
                                            ::testing::Range(0, colour_parts)),
                         test::simd_target_part_test_name);

}  // namespace
}  // namespace zr

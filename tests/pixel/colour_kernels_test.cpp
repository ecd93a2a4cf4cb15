// The MCU layout kernel on every SIMD target: all 2^24 colours against the
// per-pixel conversion, and every layout against the MCU builders for runs
// of any length, writing nothing after the run. Other weights, with
// wrapping chroma sums, are in band_blocks_test.
#include "pixel/colour_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

INSTANTIATE_TEST_SUITE_P(Simd, McuLayoutKernel, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);
INSTANTIATE_TEST_SUITE_P(Simd, EveryColour,
                         ::testing::Combine(::testing::ValuesIn(runnable_simd_targets()),
                                            ::testing::Range(0, colour_parts)),
                         test::simd_target_part_test_name);

}  // namespace
}  // namespace zr

// The row layout kernel on every SIMD target: all 2^24 colours against the
// per-pixel conversion, and every layout writing exactly the block rows it
// owns for runs of any length. Whole MCUs against the builders, with other
// weights and wrapping chroma sums, are in band_blocks_test.
#include "pixel/colour_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pixel/colour.h"
#include "pixel/mcu_builder.h"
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
    constexpr uint32_t chunk = 8 * mcus;
    std::vector<uint8_t> rgb(3 * chunk);
    std::vector<Block> ycc(3 * mcus), grey(mcus);
    for (uint32_t base = first; base < end; base += chunk) {
        const uint32_t n = std::min(chunk, end - base);
        for (uint32_t i = 0; i < chunk; ++i) {
            const uint32_t v = base + std::min(i, n - 1);
            rgb[3 * i] = static_cast<uint8_t>(v >> 16);
            rgb[3 * i + 1] = static_cast<uint8_t>(v >> 8);
            rgb[3 * i + 2] = static_cast<uint8_t>(v);
        }
        const int dy = static_cast<int>(base % 8);
        lay_out_mcu_rows(McuLayout::ycc_1x1, {rgb.data(), nullptr, mcus, dy}, w, ycc.data());
        lay_out_mcu_rows(McuLayout::grey, {rgb.data(), nullptr, mcus, dy}, w, grey.data());
        for (uint32_t i = 0; i < n; ++i) {
            const Ycc c = convert_ycc(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], w);
            const std::size_t at = 8 * static_cast<std::size_t>(dy) + i % 8;
            const std::size_t m = i / 8;
            ASSERT_TRUE(ycc[3 * m][at] == c.y && ycc[3 * m + 1][at] == c.cb && ycc[3 * m + 2][at] == c.cr &&
                        grey[m][at] == c.y)
                << "pixel " << int{rgb[3 * i]} << "," << int{rgb[3 * i + 1]} << "," << int{rgb[3 * i + 2]}
                << ": kernel " << ycc[3 * m][at] << " " << ycc[3 * m + 1][at] << " " << ycc[3 * m + 2][at]
                << " grey " << grey[m][at] << ", plain " << c.y << " " << c.cb << " " << c.cr;
        }
    }
}

class RowLayout : public test::PerSimdTarget {};

// The samples one call must give, by the plain rules, and where they go:
// expected[b][i] for block b of the run, or guard where the call must not
// write.
std::vector<Block> expected_rows(McuLayout layout, const std::vector<uint8_t>& upper,
                                 const std::vector<uint8_t>& lower, std::size_t mcus, int dy,
                                 const ColourWeights& w, int16_t guard) {
    const McuShape shape = mcu_shape(layout);
    const auto per_mcu = static_cast<std::size_t>(shape.blocks);
    const auto mcu_width = static_cast<std::size_t>(shape.width);
    std::vector<Block> blocks(per_mcu * (mcus + 1));
    for (Block& b : blocks) b.fill(guard);
    const auto ycc = [&](const std::vector<uint8_t>& row, std::size_t x) {
        return convert_ycc(row[3 * x], row[3 * x + 1], row[3 * x + 2], w);
    };
    const auto r = static_cast<std::size_t>(dy);
    for (std::size_t m = 0; m < mcus; ++m) {
        Block* mcu = &blocks[per_mcu * m];
        for (std::size_t k = 0; k < mcu_width; ++k) {
            const std::size_t x = mcu_width * m + k;
            const Ycc up = ycc(upper, x);
            switch (layout) {
                case McuLayout::grey: mcu[0][8 * r + k] = up.y; break;
                case McuLayout::ycc_1x1:
                    mcu[0][8 * r + k] = up.y;
                    mcu[1][8 * r + k] = up.cb;
                    mcu[2][8 * r + k] = up.cr;
                    break;
                case McuLayout::ycc_2x1:
                    mcu[k / 8][8 * r + k % 8] = up.y;
                    if (k % 2 == 1) {
                        mcu[2][8 * r + k / 2] = pair_average(ycc(upper, x - 1).cb, up.cb);
                        mcu[3][8 * r + k / 2] = pair_average(ycc(upper, x - 1).cr, up.cr);
                    }
                    break;
                case McuLayout::ycc_2x2: {
                    const Ycc down = ycc(lower, x);
                    Block& y = mcu[2 * (r / 8) + k / 8];
                    y[8 * (r % 8) + k % 8] = up.y;
                    y[8 * (r % 8 + 1) + k % 8] = down.y;
                    if (k % 2 == 1) {
                        const Ycc up_left = ycc(upper, x - 1);
                        const Ycc down_left = ycc(lower, x - 1);
                        mcu[4][8 * (r / 2) + k / 2] =
                            group_average(i16(up_left.cb + up.cb), i16(down_left.cb + down.cb));
                        mcu[5][8 * (r / 2) + k / 2] =
                            group_average(i16(up_left.cr + up.cr), i16(down_left.cr + down.cr));
                    }
                    break;
                }
            }
        }
    }
    return blocks;
}

// Runs of 0..9 MCUs at every row of the MCU, pixels at odd addresses: the
// rows the call owns hold the plain samples, every other row of the run's
// blocks and the blocks after it keep what they held.
TEST_P(RowLayout, WritesExactlyItsRowsForRunsOfAnyLength) {
    const ColourWeights w = make_colour_weights();
    test::Random rng(5);
    constexpr int16_t guard = 0x5A5A;
    for (const McuLayout layout : {McuLayout::grey, McuLayout::ycc_1x1, McuLayout::ycc_2x1, McuLayout::ycc_2x2}) {
        const McuShape shape = mcu_shape(layout);
        const int step = layout == McuLayout::ycc_2x2 ? 2 : 1;
        for (std::size_t mcus = 0; mcus <= 9; ++mcus) {
            for (int dy = 0; dy < shape.height; dy += step) {
                const std::size_t bytes = 3 * static_cast<std::size_t>(shape.width) * mcus;
                std::vector<uint8_t> upper_store(bytes + 1), lower_store(bytes + 1);
                for (auto& byte : upper_store) byte = static_cast<uint8_t>(rng());
                for (auto& byte : lower_store) byte = static_cast<uint8_t>(rng());
                const std::vector<uint8_t> upper(upper_store.begin() + 1, upper_store.end());
                const std::vector<uint8_t> lower(lower_store.begin() + 1, lower_store.end());
                const std::vector<Block> expected = expected_rows(layout, upper, lower, mcus, dy, w, guard);
                std::vector<Block> blocks(expected.size());
                for (Block& b : blocks) b.fill(guard);
                const McuPixelRows rows{upper_store.data() + 1, step == 2 ? lower_store.data() + 1 : nullptr, mcus, dy};
                lay_out_mcu_rows(layout, rows, w, blocks.data());
                for (std::size_t b = 0; b < blocks.size(); ++b) {
                    ASSERT_EQ(blocks[b], expected[b]) << "layout " << static_cast<int>(layout) << ", " << mcus
                                                      << " MCUs, row " << dy << ", block " << b;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, RowLayout, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);
INSTANTIATE_TEST_SUITE_P(Simd, EveryColour,
                         ::testing::Combine(::testing::ValuesIn(runnable_simd_targets()),
                                            ::testing::Range(0, colour_parts)),
                         test::simd_target_part_test_name);

}  // namespace
}  // namespace zr

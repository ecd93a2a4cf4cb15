// Band layout against the MCU builders: random images at odd sizes, every
// layout, every band (the last ones cut short by the image), every target;
// and under other weights, where chroma sums wrap.
#include "pixel/band_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "reference/plain_mcu_builder.h"
#include "reference/plain_scan.h"
#include "support/random.h"
#include "support/simd_targets.h"

namespace zr {
namespace {

using reference::RgbImage;

RgbImage random_image(int16_t width, int16_t height, uint32_t seed) {
    test::Random rng(seed);
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    RgbImage image{width, height, std::vector<uint8_t>(3 * pixels)};
    // Half noise, half smooth, so that chroma spans its range and also
    // sits near zero, where the rounding of averages shows.
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
        image.rgb[i] = static_cast<uint8_t>(seed % 2 ? rng() : 128 + (i / 3) % 5 - rng() % 3);
    }
    return image;
}

McuBuffer built_by_builder(const RgbImage& image, McuLayout layout, const ColourWeights& weights,
                           int16_t column, int16_t row) {
    McuBuffer out;
    reference::build_mcu(layout, image, weights, out.blocks.data(), column, row);
    return out;
}

// Every band of the image laid out and compared MCU by MCU with the builders.
void expect_builders_blocks(const RgbImage& image, McuLayout layout, const ColourWeights& weights,
                            BandScratch& scratch) {
    const McuShape shape = mcu_shape(layout);
    const std::size_t across = mcus_across_band(layout, image.width);
    const std::size_t stride = 3 * static_cast<std::size_t>(image.width);
    std::vector<Block> blocks(band_block_count(layout, image.width));
    ASSERT_EQ(blocks.size(), across * static_cast<std::size_t>(shape.blocks));
    for (int16_t r = 0; r * shape.height < image.height; ++r) {
        const BandPixels band{image.rgb.data() + static_cast<std::size_t>(r * shape.height) * stride, stride,
                              image.width,
                              static_cast<int16_t>(std::min<int>(shape.height, image.height - r * shape.height))};
        std::fill(blocks.begin(), blocks.end(), Block{});
        build_band_blocks(band, layout, weights, scratch, blocks);
        for (std::size_t c = 0; c < across; ++c) {
            const McuBuffer expected = built_by_builder(image, layout, weights, static_cast<int16_t>(c), r);
            for (std::size_t b = 0; b < static_cast<std::size_t>(shape.blocks); ++b) {
                ASSERT_EQ(blocks[c * static_cast<std::size_t>(shape.blocks) + b], expected.blocks[b])
                    << image.width << "x" << image.height << " layout " << static_cast<int>(layout) << " mcu " << c
                    << "," << r << " block " << b;
            }
        }
    }
}

class BandBlocks : public test::PerSimdTarget {};

constexpr McuLayout all_layouts[] = {McuLayout::grey, McuLayout::ycc_1x1, McuLayout::ycc_2x1, McuLayout::ycc_2x2};

TEST_P(BandBlocks, EqualTheMcuBuildersAtOddSizes) {
    const struct {
        int16_t width, height;
    } sizes[] = {{1, 1}, {7, 3}, {8, 8}, {17, 9}, {33, 40}, {16, 17}, {61, 23}, {100, 31}, {257, 5}};
    BandScratch scratch;  // reused across sizes, as a worker would
    uint32_t seed = 1;
    for (const auto& size : sizes) {
        for (const McuLayout layout : all_layouts) {
            expect_builders_blocks(random_image(size.width, size.height, seed++), layout, make_colour_weights(),
                                   scratch);
        }
    }
}

// Weights of either sign and at the ends of the range, so that products tie,
// luminance terms go negative and chroma reaches half the 16-bit range: the
// sums of 2x2 groups wrap (the test counts that they do).
TEST_P(BandBlocks, OtherWeightsEqualTheMcuBuilders) {
    test::Random rng(77);
    const int16_t extremes[] = {0, 1, -1, 2, -2, 16384, -16384, 32767, -32767, 12288, -20480};
    BandScratch scratch;
    int wrapped_sums = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const auto pick = [&] {
            return trial % 2 == 0 ? extremes[rng() % std::size(extremes)]
                                  : static_cast<int16_t>(static_cast<int>(rng() % 65535) - 32767);
        };
        // Every third trial: strongly negative luminance weights on a bright
        // image, which drives chroma to the ends of its range.
        const bool bright = trial % 3 == 0;
        const auto strong = [&](int sign) { return static_cast<int16_t>(sign * (16384 + static_cast<int>(rng() % 16384))); };
        const ColourWeights w = bright ? ColourWeights{strong(-1), strong(-1), strong(-1), strong(trial % 2 ? 1 : -1),
                                                       strong(trial % 4 ? 1 : -1)}
                                       : ColourWeights{pick(), pick(), pick(), pick(), pick()};
        RgbImage image = random_image(static_cast<int16_t>(1 + rng() % 70), static_cast<int16_t>(1 + rng() % 20),
                                      static_cast<uint32_t>(2 * trial + 1));
        if (bright) {
            for (auto& byte : image.rgb) byte = static_cast<uint8_t>(192 + rng() % 64);
        }
        for (int16_t y = 0; y + 1 < image.height; y = static_cast<int16_t>(y + 2)) {
            for (int16_t x = 0; x + 1 < image.width; x = static_cast<int16_t>(x + 2)) {
                int sum = 0;
                for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                    const Pixel p = image(static_cast<int16_t>(x + dx), static_cast<int16_t>(y + dy));
                    sum += reference::convert_ycc(p.r, p.g, p.b, w).cb;
                }
                wrapped_sums += sum != i16(sum);
            }
        }
        for (const McuLayout layout : all_layouts) {
            SCOPED_TRACE(::testing::Message() << "weights " << w.r << " " << w.g << " " << w.b << " " << w.cb << " "
                                              << w.cr);
            expect_builders_blocks(image, layout, w, scratch);
        }
    }
    EXPECT_GT(wrapped_sums, 100);
}

INSTANTIATE_TEST_SUITE_P(Simd, BandBlocks, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);

}  // namespace
}  // namespace zr

// Band layout against the MCU builders: random images at odd sizes, every
// layout, every band (the last ones cut short by the image), every target.
#include "pixel/band_blocks.h"

#include <gtest/gtest.h>

#include <vector>

#include "pixel/mcu_builder.h"
#include "support/random.h"
#include "support/simd_targets.h"

namespace zr {
namespace {

struct RandomImage {
    int16_t width;
    int16_t height;
    std::vector<uint8_t> rgb;

    RandomImage(int16_t w, int16_t h, uint32_t seed) : width(w), height(h) {
        test::Random rng(seed);
        rgb.resize(3 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        // Half noise, half smooth, so that chroma spans its range and also
        // sits near zero, where the rounding of averages shows.
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            rgb[i] = static_cast<uint8_t>(seed % 2 ? rng() : 128 + (i / 3) % 5 - rng() % 3);
        }
    }

    // The pixel source of the builders: the last column and row repeat.
    Pixel operator()(int16_t x, int16_t y) const {
        const std::size_t cx = static_cast<std::size_t>(std::min<int>(x, width - 1));
        const std::size_t cy = static_cast<std::size_t>(std::min<int>(y, height - 1));
        const uint8_t* p = &rgb[3 * (cy * static_cast<std::size_t>(width) + cx)];
        return {p[0], p[1], p[2]};
    }
};

McuBuffer built_by_builder(const RandomImage& image, McuLayout layout, int16_t column, int16_t row) {
    McuBuffer out;
    build_mcu(layout, image, make_colour_weights(), out.blocks.data(), column, row);
    return out;
}

class BandBlocks : public test::PerSimdTarget {};

TEST_P(BandBlocks, EqualTheMcuBuildersAtOddSizes) {
    const struct {
        int16_t width, height;
    } sizes[] = {{1, 1}, {7, 3}, {8, 8}, {17, 9}, {33, 40}, {16, 17}, {61, 23}, {100, 31}, {257, 5}};
    const ColourWeights weights = make_colour_weights();
    BandScratch scratch;  // reused across sizes, as a worker would
    uint32_t seed = 1;
    for (const auto& size : sizes) {
        for (const McuLayout layout : {McuLayout::grey, McuLayout::ycc_1x1, McuLayout::ycc_2x1, McuLayout::ycc_2x2}) {
            const RandomImage image(size.width, size.height, seed++);
            const McuShape shape = mcu_shape(layout);
            const std::size_t across = mcus_across_band(layout, size.width);
            const std::size_t stride = 3 * static_cast<std::size_t>(size.width);
            std::vector<Block> blocks(band_block_count(layout, size.width));
            ASSERT_EQ(blocks.size(), across * static_cast<std::size_t>(shape.blocks));
            for (int16_t r = 0; r * shape.height < size.height; ++r) {
                const BandPixels band{image.rgb.data() + static_cast<std::size_t>(r * shape.height) * stride,
                                      stride, size.width,
                                      static_cast<int16_t>(std::min<int>(shape.height, size.height - r * shape.height))};
                std::fill(blocks.begin(), blocks.end(), Block{});
                build_band_blocks(band, layout, weights, scratch, blocks);
                for (std::size_t c = 0; c < across; ++c) {
                    const McuBuffer expected = built_by_builder(image, layout, static_cast<int16_t>(c), r);
                    for (std::size_t b = 0; b < static_cast<std::size_t>(shape.blocks); ++b) {
                        ASSERT_EQ(blocks[c * static_cast<std::size_t>(shape.blocks) + b], expected.blocks[b])
                            << size.width << "x" << size.height << " layout " << static_cast<int>(layout)
                            << " mcu " << c << "," << r << " block " << b;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, BandBlocks, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);

}  // namespace
}  // namespace zr

// The kernels chained as a band pipeline would chain them (band layout, DCT,
// quantization, block coding or counting, restarts at band starts) against
// the plain stages of the scan, on every SIMD target: the bundled photograph
// and random images at odd sizes, every layout, several qualities, both
// passes of the two-pass mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/image.h"
#include "entropy/block_encoder.h"
#include "entropy/huffman_codes.h"
#include "entropy/optimal_tables.h"
#include "entropy/quantize_kernels.h"
#include "pixel/band_blocks.h"
#include "pixel/fdct_kernels.h"
#include "reference/plain_scan.h"
#include "segment_join.h"
#include "support/random.h"
#include "support/simd_targets.h"

namespace zr {
namespace {

using reference::RgbImage;

// Encodes images band by band with the kernels and requires the same bytes, or symbol counts, as
// the plain scan gives for the same frame. KernelScan turns a PlainFrame into per-block records
// that point at its own tables, counts and predictors, and run() takes each band from pixels to
// coded bits or counts. same_scan() compares one case and reports the first differing byte. The
// two-pass test puts the counts back into the frame and builds a second KernelScan from it. The
// photograph is read once and shared by the tests.
const RgbImage& photograph() {
    static const RgbImage image = [] {
        std::ifstream in(ZR_SAMPLES_DIR "/CHELSEA.RGB", std::ios::binary);
        RgbImage i{451, 300, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
        return i;
    }();
    return image;
}

RgbImage random_image(int16_t width, int16_t height, uint32_t seed) {
    test::Random rng(seed);
    RgbImage image{width, height, std::vector<uint8_t>(3 * static_cast<std::size_t>(width * height))};
    // Noise over a gradient: every category and long zero runs both occur.
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
        // i / 3 is the pixel, so its three bytes share a gradient value of 0 to 127. One byte in
        // four gets up to 127 more, and the largest sum, 254, still fits a byte.
        image.rgb[i] = static_cast<uint8_t>((i / 3) % 256 / 2 + (rng() % 4 == 0 ? rng() % 128 : 0));
    }
    return image;
}

// The kernels' records for a frame and its blocks.
class KernelScan {
public:
    explicit KernelScan(const reference::PlainFrame& plain) : layout_(plain.layout) {
        for (const QuantTable& q : plain.scaled_quant) reciprocals_.push_back(make_quant_reciprocals(q));
        for (std::size_t t = 0; t < static_cast<std::size_t>(plain.frame.huff_table_count); ++t) {
            // The codes are copied here, so a frame whose tables change later needs a new
            // KernelScan.
            lookups_[t] = symbol_codes(plain.frame.huff_tables[t]);
        }
        for (const reference::PlainBlock& block : plain.blocks) {
            // Points into reciprocals_, which must be complete by now: a later push_back could
            // move its elements. Other records point at member arrays, so a copied KernelScan
            // would still refer to the first one.
            quant_.push_back(&reciprocals_[block.quant]);
            int16_t* predictor = &predictors_[block.predictor];  // the kernels' own, one per component
            coding_.push_back({&lookups_[block.dc], &lookups_[block.ac], predictor});
            // Coding and counting share the predictor of a component; run() clears it before
            // either kind of pass.
            counting_.push_back({&counts_[block.dc], &counts_[block.ac], predictor});
        }
    }

    std::vector<uint8_t> run(const RgbImage& image, bool restarts, bool counting) {
        const McuShape shape = mcu_shape(layout_);
        const std::size_t stride = 3 * static_cast<std::size_t>(image.width);
        // Sized from layout and width alone, so a shorter last band uses the same number of blocks
        // as the rest.
        std::vector<Block> natural(band_block_count(layout_, image.width));
        std::vector<Block> zigzag(natural.size());
        test::JoinedScan join;
        // Assigned in place, so the pointers held by the block records stay valid.
        predictors_ = {};
        counts_ = {};
        for (int y = 0, band = 0; y < image.height; y += shape.height, ++band) {
            // A restart comes before each band but the first, numbered from 0. DC prediction
            // starts again from zero there; without restarts the predictors carry over from band
            // to band. Counts are not cleared, as they cover the whole image.
            if (restarts && band > 0) {
                join.restart(static_cast<std::size_t>(band - 1));
                predictors_ = {};
            }
            // The last band may have fewer rows: with a shape height of 16, an image 21 rows high
            // gives bands of 16 and 5.
            const BandPixels pixels{image.rgb.data() + static_cast<std::size_t>(y) * stride, stride, image.width,
                                    static_cast<int16_t>(std::min<int>(shape.height, image.height - y))};
            build_band_blocks(pixels, layout_, make_colour_weights(), scratch_, natural);
            // Works in place, so natural holds coefficients after this and is filled with samples
            // again for the next band.
            fdct_blocks(natural, make_dct_constants());
            quantize_blocks(natural, quant_, zigzag);
            if (counting) {
                // No segment is appended in a counting run; its result is read through counts(),
                // and the caller ignores the returned bytes.
                count_block_symbols(zigzag, counting_);
            } else {
                BitSegment segment;
                encode_segment(zigzag, coding_, segment);
                join.append(segment);
            }
        }
        return join.finish();
    }

    // The counts of the last counting run for one of the frame's Huffman tables.
    const SymbolCounts& counts(std::size_t table) const { return counts_[table]; }

private:
    McuLayout layout_;
    std::vector<QuantReciprocals> reciprocals_;
    std::vector<const QuantReciprocals*> quant_;
    std::array<SymbolCodes, 8> lookups_{};
    std::array<SymbolCounts, 8> counts_{};
    std::vector<BlockEncoding> coding_;
    std::vector<BlockCounting> counting_;
    std::array<int16_t, reference::max_predictors> predictors_{};
    BandScratch scratch_;
};

using KernelChain = test::PerSimdTarget;

// PhotographChain uses its part number as an index here, and its range comes from the array's
// size, so a new layout gets its own part.
constexpr McuLayout layouts[] = {McuLayout::grey, McuLayout::ycc_1x1, McuLayout::ycc_2x1, McuLayout::ycc_2x2};

::testing::AssertionResult same_scan(const RgbImage& image, McuLayout layout, int quality, bool restarts) {
    const reference::PlainFrame plain = reference::plain_frame(quality, layout);
    const std::vector<uint8_t> expected = reference::plain_scan(image, plain, restarts, false).bytes;
    const std::vector<uint8_t> got = KernelScan(plain).run(image, restarts, false);
    if (got == expected) return ::testing::AssertionSuccess();
    // If one output is a prefix of the other, this ends at the shorter length.
    std::size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
    return ::testing::AssertionFailure() << image.width << "x" << image.height << " layout "
                                         << static_cast<int>(layout) << " q" << quality << " restarts " << restarts
                                         << ": " << got.size() << " bytes, plain " << expected.size()
                                         << ", first difference at " << i;
}

// One layout per part, so that the parts run apart.
using PhotographChain = test::PerSimdTargetAndPart;

TEST_P(PhotographChain, EveryQualityWithAndWithoutRestarts) {
    // A sample that cannot be opened gives an empty vector; stopping here keeps the scans from
    // reading pixels that are not there.
    ASSERT_EQ(photograph().rgb.size(), 451u * 300u * 3u);
    const McuLayout layout = layouts[part()];
    for (const int quality : {10, 75, 100}) {
        for (const bool restarts : {false, true}) EXPECT_TRUE(same_scan(photograph(), layout, quality, restarts));
    }
}

TEST_P(KernelChain, RandomImagesAtOddSizes) {
    const struct {
        int16_t width, height;
    } sizes[] = {{1, 1}, {9, 31}, {37, 21}, {250, 17}};
    uint32_t seed = 5;
    for (const auto& size : sizes) {
        const RgbImage image = random_image(size.width, size.height, seed++);
        // seed has already moved on: the first image is made with 5 and tested at 6, so the first
        // and third sizes ask for restarts and the other two do not.
        for (const McuLayout layout : layouts) EXPECT_TRUE(same_scan(image, layout, 90, seed % 2 == 0));
    }
}

// The first pass's counts, then the second pass with the tables they give,
// as the encoder builds them.
TEST_P(KernelChain, BothPassesOfTheTwoPassMode) {
    for (const McuLayout layout : layouts) {
        reference::PlainFrame plain = reference::plain_frame(75, layout);
        const reference::PlainCode counted = reference::plain_scan(photograph(), plain, true, true);
        KernelScan first(plain);
        first.run(photograph(), true, true);
        ASSERT_EQ(counted.counts.size(), static_cast<std::size_t>(plain.frame.huff_table_count));
        for (std::size_t t = 0; t < counted.counts.size(); ++t) {
            EXPECT_EQ(first.counts(t), counted.counts[t]) << "layout " << static_cast<int>(layout) << " table " << t;
            // The plain counts feed the second pass, so it is tested with the right tables even if
            // the kernel counts differed.
            plain.frame.huff_tables[t].freq = counted.counts[t];
        }
        // Lengths and symbols come from freq, then codes from those, and both scans below need the
        // finished codes.
        build_optimal_tables(plain.frame);
        derive_huffman_codes(plain.frame);
        const std::vector<uint8_t> expected = reference::plain_scan(photograph(), plain, true, false).bytes;
        EXPECT_EQ(KernelScan(plain).run(photograph(), true, false), expected) << "layout " << static_cast<int>(layout);
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, KernelChain, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);
// Every target is paired with every layout index.
INSTANTIATE_TEST_SUITE_P(Simd, PhotographChain,
                         ::testing::Combine(::testing::ValuesIn(runnable_simd_targets()),
                                            ::testing::Range(0, static_cast<int>(std::size(layouts)))),
                         test::simd_target_part_test_name);

}  // namespace
}  // namespace zr

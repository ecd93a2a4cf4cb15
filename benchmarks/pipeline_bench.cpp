// Throughput of the per-pixel and per-block stages, each against its plain
// form where one exists, on a smooth synthetic image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/image.h"
#include "common/settings.h"
#include "entropy/block_coder.h"
#include "entropy/huffman_codes.h"
#include "pixel/colour.h"
#include "pixel/fdct.h"
#include "quant/frame_config.h"
#include "reference/plain_coder.h"
#include "reference/plain_fdct.h"
#include "reference/plain_mcu_builder.h"
#include "reference/plain_quantize.h"

namespace zr {
namespace {

using reference::BitSink;
using reference::clear_bits;
using reference::code_block;
using reference::count_block;

// Multiples of 16 and 8, so the divisions in the loops below leave no remainder: 1024 / 16 = 64
// MCUs across and 512 / 8 = 64 down cover every pixel, which the per-pixel item count relies on.
constexpr int16_t image_width = 1024;
constexpr int16_t image_height = 512;

struct SyntheticImage {
    std::vector<Pixel> pixels;

    SyntheticImage() {
        pixels.reserve(static_cast<std::size_t>(image_width) * image_height);
        for (int y = 0; y < image_height; ++y) {
            for (int x = 0; x < image_width; ++x) {
                // Two waves of amplitude 60 keep v within 127.5 ± 120, that is 7.5 to 247.5, so v
                // and 255 - v both convert to uint8_t without leaving its range.
                const double v = 127.5 + 60 * std::sin(x * 0.05) + 60 * std::cos(y * 0.031 + x * 0.007);
                pixels.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                                  static_cast<uint8_t>((x ^ y) & 0xFF)});
            }
        }
    }
    // Row-major and unchecked: x must lie in 0..1023 and y in 0..511.
    Pixel operator()(int16_t x, int16_t y) const {
        return pixels[static_cast<std::size_t>(y) * image_width + static_cast<std::size_t>(x)];
    }
};

// The same image handed out a row at a time, as the band reader does.
struct RowImage {
    // Not owned; it must outlive this view, which the static behind image() does.
    const SyntheticImage* image;
    Pixel operator()(int16_t x, int16_t y) const { return (*image)(x, y); }
    // Reads x to x + 7, so 1016 is the last valid start in a row.
    void row8(int16_t x, int16_t y, std::array<Pixel, 8>& row) const {
        for (std::size_t k = 0; k < 8; ++k) row[k] = (*image)(static_cast<int16_t>(x + static_cast<int>(k)), y);
    }
};

const SyntheticImage& image() {
    static const SyntheticImage instance;
    return instance;
}

template <bool Rows>
void BM_Build2x1(benchmark::State& state) {
    const ColourWeights weights = make_colour_weights();
    McuBuffer out;
    // Calling image() here builds the pixels before timing starts, for both variants; otherwise
    // the pixel source would pay for it in its first pass.
    const RowImage rows{&image()};
    for (auto _ : state) {
        for (int16_t r = 0; r < image_height / 8; ++r) {
            for (int16_t c = 0; c < image_width / 16; ++c) {
                // Chosen at compile time, so the choice adds no branch to the timed loop.
                if constexpr (Rows) {
                    reference::build_2x1_mcu(rows, weights, out.blocks.data(), c, r);
                } else {
                    reference::build_2x1_mcu(image(), weights, out.blocks.data(), c, r);
                }
                benchmark::DoNotOptimize(out);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * image_width * image_height);
}
BENCHMARK(BM_Build2x1<true>)->Name("build_2x1/row_source");
BENCHMARK(BM_Build2x1<false>)->Name("build_2x1/pixel_source");

// Yields 64 x 128 = 8192 blocks, left to right and then down. Each is copied out of the one reused
// buffer before the next MCU overwrites it.
std::vector<Block> sample_blocks() {
    const ColourWeights weights = make_colour_weights();
    std::vector<Block> blocks;
    McuBuffer out;
    for (int16_t r = 0; r < image_height / 8; ++r) {
        for (int16_t c = 0; c < image_width / 8; ++c) {
            reference::build_grey_mcu(image(), weights, out.blocks.data(), c, r);
            blocks.push_back(out.blocks[0]);
        }
    }
    return blocks;
}

template <void (*Transform)(Block&, const DctConstants&)>
void BM_Fdct(benchmark::State& state) {
    const DctConstants constants = make_dct_constants();
    const std::vector<Block> blocks = sample_blocks();
    for (auto _ : state) {
        // Copied on purpose: the transform works in place, so a reference would feed later passes
        // already transformed data. Both variants pay for the same copy.
        for (Block b : blocks) {
            Transform(b, constants);
            benchmark::DoNotOptimize(b);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_Fdct<reference::fdct_block>)->Name("fdct/lanes");
BENCHMARK(BM_Fdct<reference::fdct_block_plain>)->Name("fdct/reference");

// Quantization and symbol walk: counting, and coding into a bit sink.
template <bool Coding>
void BM_EncodeBlock(benchmark::State& state) {
    EncoderSettings settings;
    settings.quality = static_cast<uint8_t>(state.range(0));
    settings.monochrome = true;
    FrameConfig frame = make_frame_config(settings);
    derive_huffman_codes(frame);
    // A copy, so the frame's own table stays unscaled. The shifted value is cut to 16 bits, so
    // entries must be small enough to survive the shift.
    QuantTable scaled = frame.quant_tables[0];
    for (auto& q : scaled) q = static_cast<uint16_t>(q << EncoderSettings::coef_shift);
    const SymbolCodes dc = symbol_codes(frame.huff_tables[0]);
    const SymbolCodes ac = symbol_codes(frame.huff_tables[1]);
    const DctConstants constants = make_dct_constants();
    std::vector<Block> blocks = sample_blocks();
    // Done once ahead of the loop, leaving only quantization and the symbol walk in the timing.
    for (Block& b : blocks) reference::fdct_block(b, constants);
    SymbolCounts dc_counts{}, ac_counts{};
    BitSink sink;
    for (auto _ : state) {
        // DC prediction restarts for each pass, so every pass sees the same differences and does
        // the same work.
        int16_t predictor = 0;
        clear_bits(sink);
        for (const Block& b : blocks) {
            Block zigzag;
            reference::quantize_block(b, scaled, zigzag);
            if constexpr (Coding) {
                code_block(zigzag, predictor, dc, ac, sink);
            } else {
                count_block(zigzag, predictor, dc_counts, ac_counts);
            }
        }
        benchmark::DoNotOptimize(sink.used);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
// The argument is the quality: higher values quantize more finely and leave more nonzero
// coefficients to walk.
BENCHMARK(BM_EncodeBlock<false>)->Name("encode_block/count")->Arg(50)->Arg(90)->Arg(100);
BENCHMARK(BM_EncodeBlock<true>)->Name("encode_block/code")->Arg(50)->Arg(90)->Arg(100);

}  // namespace
}  // namespace zr

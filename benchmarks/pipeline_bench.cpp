// Throughput of the per-pixel and per-block stages, each against its plain
// form where one exists, on a smooth synthetic image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/image.h"
#include "common/run_state.h"
#include "entropy/block_coder.h"
#include "entropy/standard_tables.h"
#include "pixel/colour.h"
#include "pixel/fdct.h"
#include "pixel/mcu_builder.h"
#include "quant/frame_config.h"
#include "common/settings.h"

namespace zr {
namespace {

constexpr int16_t image_width = 1024;
constexpr int16_t image_height = 512;

struct SyntheticImage {
    std::vector<Pixel> pixels;

    SyntheticImage() {
        pixels.reserve(static_cast<std::size_t>(image_width) * image_height);
        for (int y = 0; y < image_height; ++y) {
            for (int x = 0; x < image_width; ++x) {
                const double v = 127.5 + 60 * std::sin(x * 0.05) + 60 * std::cos(y * 0.031 + x * 0.007);
                pixels.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                                  static_cast<uint8_t>((x ^ y) & 0xFF)});
            }
        }
    }
    Pixel operator()(int16_t x, int16_t y) const {
        return pixels[static_cast<std::size_t>(y) * image_width + static_cast<std::size_t>(x)];
    }
};

// The same image handed out a row at a time, as the band reader does.
struct RowImage {
    const SyntheticImage* image;
    Pixel operator()(int16_t x, int16_t y) const { return (*image)(x, y); }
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
    init_colour_tables();
    McuBuffer out;
    const RowImage rows{&image()};
    for (auto _ : state) {
        for (int16_t r = 0; r < image_height / 8; ++r) {
            for (int16_t c = 0; c < image_width / 16; ++c) {
                if constexpr (Rows) {
                    build_2x1_mcu(rows, out, c, r);
                } else {
                    build_2x1_mcu(image(), out, c, r);
                }
                benchmark::DoNotOptimize(out);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * image_width * image_height);
}
BENCHMARK(BM_Build2x1<true>)->Name("build_2x1/row_source");
BENCHMARK(BM_Build2x1<false>)->Name("build_2x1/pixel_source");

std::vector<Block> sample_blocks() {
    init_colour_tables();
    std::vector<Block> blocks;
    McuBuffer out;
    for (int16_t r = 0; r < image_height / 8; ++r) {
        for (int16_t c = 0; c < image_width / 8; ++c) {
            build_grey_mcu(image(), out, c, r);
            blocks.push_back(out.blocks[0]);
        }
    }
    return blocks;
}

template <void (*Transform)(Block&)>
void BM_Fdct(benchmark::State& state) {
    init_dct_constants();
    const std::vector<Block> blocks = sample_blocks();
    for (auto _ : state) {
        for (Block b : blocks) {
            Transform(b);
            benchmark::DoNotOptimize(b);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_Fdct<fdct_block>)->Name("fdct/lanes");
BENCHMARK(BM_Fdct<fdct_block_reference>)->Name("fdct/reference");

// Quantization and symbol walk in the counting pass (no file needed).
void BM_EncodeBlock(benchmark::State& state) {
    init_dct_constants();
    settings.quality = static_cast<uint8_t>(state.range(0));
    settings.monochrome = true;
    configure_tables();
    QuantTable scaled = frame.quant_tables[0];
    for (auto& q : scaled) q = static_cast<uint16_t>(q << EncoderSettings::coef_shift);
    int16_t predictor = 0;
    const BlockRef ref{&scaled, &frame.huff_tables[0], &frame.huff_tables[1], &predictor};
    std::vector<Block> blocks = sample_blocks();
    for (Block& b : blocks) fdct_block(b);
    run.counting_pass = true;
    for (auto _ : state) {
        for (const Block& b : blocks) encode_block(b, ref);
    }
    run.counting_pass = false;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_EncodeBlock)->Arg(50)->Arg(90)->Arg(100);

}  // namespace
}  // namespace zr

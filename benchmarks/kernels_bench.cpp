// The SIMD kernels against the stages they replace, on the bundled
// photograph tiled to 2048 x 1024 pixels: each kernel once per runnable SIMD
// target (the label names it), each current stage as the scan runs it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "common/image.h"
#include "common/run_state.h"
#include "common/simd_target.h"
#include "entropy/block_coder.h"
#include "entropy/block_encoder.h"
#include "entropy/coefficient_scan.h"
#include "entropy/huffman_codes.h"
#include "entropy/output_buffer.h"
#include "entropy/quantize_kernels.h"
#include "pixel/band_blocks.h"
#include "pixel/colour.h"
#include "pixel/colour_kernels.h"
#include "pixel/fdct.h"
#include "pixel/fdct_kernels.h"
#include "pixel/mcu_builder.h"
#include "reference/plain_scan.h"

namespace zr {
namespace {

constexpr int16_t width = 2048;
constexpr int16_t height = 1024;

const reference::RgbImage& photo() {
    static const reference::RgbImage image = [] {
        std::ifstream in(ZR_SAMPLES_DIR "/CHELSEA.RGB", std::ios::binary);
        const std::vector<uint8_t> source{std::istreambuf_iterator<char>(in), {}};
        constexpr std::size_t source_width = 451, source_height = 300;
        reference::RgbImage tiled{width, height, std::vector<uint8_t>(3u * width * height)};
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t from = 3 * ((y % source_height) * source_width + x % source_width);
                for (std::size_t c = 0; c < 3; ++c) tiled.rgb[3 * (y * width + x) + c] = source[from + c];
            }
        }
        return tiled;
    }();
    return image;
}

// The photograph's rows 8 at a time, as the band reader hands them out.
struct PhotoRows {
    const reference::RgbImage* image;
    void row8(int16_t x, int16_t y, std::array<Pixel, 8>& row) const {
        const uint8_t* p = &image->rgb[3 * (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x))];
        for (std::size_t k = 0; k < 8; ++k) row[k] = {p[3 * k], p[3 * k + 1], p[3 * k + 2]};
    }
};

// Runs a kernel benchmark on the target given as its argument.
void for_each_target(benchmark::internal::Benchmark* b) {
    for (const int64_t t : runnable_simd_targets()) b->Arg(t);
}

void force_target(benchmark::State& state) {
    force_simd_target(state.range(0));
    state.SetLabel(simd_target_name(state.range(0)));
}

constexpr McuLayout layouts[] = {McuLayout::grey, McuLayout::ycc_1x1, McuLayout::ycc_2x1, McuLayout::ycc_2x2};

// Colour conversion, averaging and block layout of the whole image.
template <McuLayout Layout>
void BM_McuBuilders(benchmark::State& state) {
    init_colour_tables();
    const McuShape shape = mcu_shape(Layout);
    const auto across = static_cast<int16_t>(mcus_across_band(Layout, width));
    const PhotoRows rows{&photo()};
    McuBuffer out;
    for (auto _ : state) {
        for (int16_t r = 0; r < height / shape.height; ++r) {
            for (int16_t c = 0; c < across; ++c) {
                if constexpr (Layout == McuLayout::grey) build_grey_mcu(rows, out, c, r);
                if constexpr (Layout == McuLayout::ycc_1x1) build_1x1_mcu(rows, out, c, r);
                if constexpr (Layout == McuLayout::ycc_2x1) build_2x1_mcu(rows, out, c, r);
                if constexpr (Layout == McuLayout::ycc_2x2) build_2x2_mcu(rows, out, c, r);
                benchmark::DoNotOptimize(out);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

template <McuLayout Layout>
void BM_BandBlocks(benchmark::State& state) {
    force_target(state);
    const McuShape shape = mcu_shape(Layout);
    const std::size_t stride = 3 * static_cast<std::size_t>(width);
    const ColourWeights weights = make_colour_weights();
    BandScratch scratch;
    std::vector<Block> blocks(band_block_count(Layout, width));
    for (auto _ : state) {
        for (int y = 0; y < height; y += shape.height) {
            const BandPixels band{photo().rgb.data() + static_cast<std::size_t>(y) * stride, stride, width,
                                  shape.height};
            build_band_blocks(band, Layout, weights, scratch, blocks);
            benchmark::DoNotOptimize(blocks.data());
        }
    }
    force_simd_target(0);
    state.SetItemsProcessed(state.iterations() * width * height);
}

BENCHMARK(BM_McuBuilders<McuLayout::grey>)->Name("layout_grey/builders");
BENCHMARK(BM_BandBlocks<McuLayout::grey>)->Name("layout_grey/band_kernel")->Apply(for_each_target);
BENCHMARK(BM_McuBuilders<McuLayout::ycc_1x1>)->Name("layout_1x1/builders");
BENCHMARK(BM_BandBlocks<McuLayout::ycc_1x1>)->Name("layout_1x1/band_kernel")->Apply(for_each_target);
BENCHMARK(BM_McuBuilders<McuLayout::ycc_2x1>)->Name("layout_2x1/builders");
BENCHMARK(BM_BandBlocks<McuLayout::ycc_2x1>)->Name("layout_2x1/band_kernel")->Apply(for_each_target);
BENCHMARK(BM_McuBuilders<McuLayout::ycc_2x2>)->Name("layout_2x2/builders");
BENCHMARK(BM_BandBlocks<McuLayout::ycc_2x2>)->Name("layout_2x2/band_kernel")->Apply(for_each_target);

// The photograph's blocks in the 2x1 layout, and their transforms.
const std::vector<Block>& sample_blocks() {
    static const std::vector<Block> blocks = [] {
        const std::size_t stride = 3 * static_cast<std::size_t>(width);
        BandScratch scratch;
        std::vector<Block> all;
        std::vector<Block> band(band_block_count(McuLayout::ycc_2x1, width));
        for (int y = 0; y < height; y += 8) {
            build_band_blocks({photo().rgb.data() + static_cast<std::size_t>(y) * stride, stride, width, 8},
                              McuLayout::ycc_2x1, make_colour_weights(), scratch, band);
            all.insert(all.end(), band.begin(), band.end());
        }
        return all;
    }();
    return blocks;
}

const std::vector<Block>& transformed_blocks() {
    static const std::vector<Block> blocks = [] {
        std::vector<Block> b = sample_blocks();
        fdct_blocks(b, make_dct_constants());
        return b;
    }();
    return blocks;
}

void BM_FdctBlock(benchmark::State& state) {
    init_dct_constants();
    std::vector<Block> blocks = sample_blocks();
    for (auto _ : state) {
        for (Block& b : blocks) fdct_block(b);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

void BM_FdctBlocks(benchmark::State& state) {
    force_target(state);
    std::vector<Block> blocks = sample_blocks();
    const DctConstants k = make_dct_constants();
    for (auto _ : state) {
        fdct_blocks(blocks, k);
        benchmark::DoNotOptimize(blocks.data());
    }
    force_simd_target(0);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

BENCHMARK(BM_FdctBlock)->Name("dct/fdct_block");
BENCHMARK(BM_FdctBlocks)->Name("dct/kernel")->Apply(for_each_target);

// The frame of a 2x1 scan at a quality: tables, plan and the kernels' records.
struct Coding {
    std::array<QuantReciprocals, 2> reciprocals;
    std::array<const QuantReciprocals*, 4> quant;
    std::array<HuffmanCodeLookup, 4> lookups;
    std::array<int16_t, 3> predictors{};
    std::array<BlockCoding, 4> coding;
    std::array<std::array<int32_t, 257>, 4> counts{};
    std::array<BlockCounting, 4> counting;

    explicit Coding(int quality) {
        reference::configure_frame(quality, McuLayout::ycc_2x1);
        reciprocals = {make_quant_reciprocals(frame.quant_tables[0]), make_quant_reciprocals(frame.quant_tables[1])};
        quant = {&reciprocals[0], &reciprocals[0], &reciprocals[1], &reciprocals[1]};
        for (std::size_t t = 0; t < 4; ++t) lookups[t] = make_code_lookup(frame.huff_tables[t]);
        // Records 0..3: DC luminance, DC chrominance, AC luminance, AC chrominance.
        coding = {BlockCoding{&lookups[0], &lookups[2], &predictors[0]}, BlockCoding{&lookups[0], &lookups[2], &predictors[0]},
                  BlockCoding{&lookups[1], &lookups[3], &predictors[1]}, BlockCoding{&lookups[1], &lookups[3], &predictors[2]}};
        counting = {BlockCounting{&counts[0], &counts[2], &predictors[0]}, BlockCounting{&counts[0], &counts[2], &predictors[0]},
                    BlockCounting{&counts[1], &counts[3], &predictors[1]}, BlockCounting{&counts[1], &counts[3], &predictors[2]}};
    }
};

void BM_QuantizeInCoder(benchmark::State& state) {
    const Coding c(static_cast<int>(state.range(0)));
    const std::vector<Block>& blocks = transformed_blocks();
    std::vector<Block> zigzag(blocks.size());
    for (auto _ : state) {
        // quantize() as encode_block applies it, into zigzag order.
        for (std::size_t n = 0; n < blocks.size(); ++n) {
            const QuantTable& q = *plan.blocks[n % 4].quant_table;
            for (std::size_t k = 0; k < 64; ++k) {
                zigzag[n][k] = quantize(blocks[n][zigzag_to_natural[k]], static_cast<int16_t>(q[k]));
            }
        }
        benchmark::DoNotOptimize(zigzag.data());
    }
    reference::reset_encoder_records();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

void BM_QuantizeKernel(benchmark::State& state) {
    force_target(state);
    const Coding c(75);
    const std::vector<Block>& blocks = transformed_blocks();
    std::vector<Block> zigzag(blocks.size());
    for (auto _ : state) {
        quantize_blocks(blocks, c.quant, zigzag);
        benchmark::DoNotOptimize(zigzag.data());
    }
    force_simd_target(0);
    reference::reset_encoder_records();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

BENCHMARK(BM_QuantizeInCoder)->Name("quantize/quantize_q75")->Arg(75);
BENCHMARK(BM_QuantizeKernel)->Name("quantize/kernel_q75")->Apply(for_each_target);

// The block coder stage: encode_block (quantization and coding into the
// output buffer) against the quantization kernel and the block encoder.
template <bool Counting>
void BM_EncodeBlock(benchmark::State& state) {
    reference::configure_frame(static_cast<int>(state.range(0)), McuLayout::ycc_2x1);
    const std::vector<Block>& blocks = transformed_blocks();
    std::FILE* sink = std::tmpfile();
    output_buffer.stream = sink;
    run.counting_pass = Counting;
    for (auto _ : state) {
        for (std::size_t n = 0; n < blocks.size(); ++n) encode_block(blocks[n], plan.blocks[n % 4]);
        std::rewind(sink);
    }
    reference::reset_encoder_records();
    std::fclose(sink);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

template <bool Counting>
void BM_BlockKernels(benchmark::State& state) {
    force_target(state);
    Coding c(static_cast<int>(state.range(1)));
    const std::vector<Block>& blocks = transformed_blocks();
    std::vector<Block> zigzag(blocks.size());
    std::vector<uint8_t> out;
    PendingBits pending;
    for (auto _ : state) {
        quantize_blocks(blocks, c.quant, zigzag);
        out.clear();
        if constexpr (Counting) {
            count_block_symbols(zigzag, c.counting);
        } else {
            encode_blocks(zigzag, c.coding, pending, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    force_simd_target(0);
    reference::reset_encoder_records();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

void targets_and_qualities(benchmark::internal::Benchmark* b) {
    for (const int64_t t : runnable_simd_targets()) {
        for (const int q : {75, 95}) b->Args({t, q});
    }
}

BENCHMARK(BM_EncodeBlock<false>)->Name("block_coder/encode_block")->Arg(75)->Arg(95);
BENCHMARK(BM_BlockKernels<false>)->Name("block_coder/kernels")->Apply(targets_and_qualities);
BENCHMARK(BM_EncodeBlock<true>)->Name("block_counting/encode_block")->Arg(75)->Arg(95);
BENCHMARK(BM_BlockKernels<true>)->Name("block_counting/kernels")->Apply(targets_and_qualities);

void BM_ScanBlocks(benchmark::State& state) {
    force_target(state);
    const Coding c(75);
    const std::vector<Block>& blocks = transformed_blocks();
    std::vector<Block> zigzag(blocks.size());
    quantize_blocks(blocks, c.quant, zigzag);
    std::vector<BlockScan> scans(blocks.size());
    for (auto _ : state) {
        scan_blocks(zigzag, scans);
        benchmark::DoNotOptimize(scans.data());
    }
    force_simd_target(0);
    reference::reset_encoder_records();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_ScanBlocks)->Name("scan/kernel_q75")->Apply(for_each_target);

}  // namespace
}  // namespace zr

// The SIMD kernels against the plain stages they replace, on the bundled
// photograph tiled to 2048 x 1024 pixels: each kernel once per runnable SIMD
// target (the label names it), on data in the cache where the scan has it
// there (a band's pixels, a run of 32 MCUs' blocks).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/simd_target.h"
#include "reference/plain_coder.h"
#include "entropy/block_coder.h"
#include "entropy/block_encoder.h"
#include "entropy/coded_output.h"
#include "entropy/coefficient_scan.h"
#include "entropy/quantize_kernels.h"
#include "pixel/band_blocks.h"
#include "pixel/colour.h"
#include "pixel/colour_kernels.h"
#include "pixel/fdct.h"
#include "pixel/fdct_kernels.h"
#include "reference/coefficient_scan_targets.h"
#include "reference/plain_fdct.h"
#include "reference/plain_mcu_builder.h"
#include "reference/plain_quantize.h"
#include "reference/plain_scan.h"
#include "scan/scan_plan.h"

namespace zr {
namespace {

using reference::BitSink;
using reference::clear_bits;
using reference::code_block;
using reference::count_block;
using reference::reserve_bytes;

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

// Registers a kernel benchmark once per runnable target, as name/TARGET,
// the target forced while it runs; each argument list makes one more.
template <class Fn>
bool per_target(const std::string& name, Fn fn, const std::vector<int64_t>& args = {}) {
    for (const int64_t target : runnable_simd_targets()) {
        auto* b = benchmark::RegisterBenchmark((name + "/" + simd_target_name(target)).c_str(),
                                               [fn, target](benchmark::State& state) {
                                                   force_simd_target(target);
                                                   fn(state);
                                                   force_simd_target(0);
                                               });
        for (const int64_t a : args) b->Arg(a);
    }
    return true;
}

// Colour conversion, averaging and block layout of the whole image.
template <McuLayout Layout>
void BM_McuBuilders(benchmark::State& state) {
    const ColourWeights weights = make_colour_weights();
    const McuShape shape = mcu_shape(Layout);
    const auto across = static_cast<int16_t>(mcus_across_band(Layout, width));
    const PhotoRows rows{&photo()};
    McuBuffer out;
    for (auto _ : state) {
        for (int16_t r = 0; r < height / shape.height; ++r) {
            for (int16_t c = 0; c < across; ++c) {
                reference::build_mcu(Layout, rows, weights, out.blocks.data(), c, r);
                benchmark::DoNotOptimize(out);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

// The band layout as the scan runs it, on pixels in the cache: the image's
// height in bands, taken from its first 32 rows over and over (as the band
// reader has just put each band in the cache).
template <McuLayout Layout>
void BM_BandBlocks(benchmark::State& state) {
    const McuShape shape = mcu_shape(Layout);
    const std::size_t stride = 3 * static_cast<std::size_t>(width);
    const ColourWeights weights = make_colour_weights();
    BandScratch scratch;
    std::vector<Block> blocks(band_block_count(Layout, width));
    for (auto _ : state) {
        for (int y = 0; y < height; y += shape.height) {
            const BandPixels band{photo().rgb.data() + static_cast<std::size_t>(y % 32) * stride, stride, width,
                                  shape.height};
            build_band_blocks(band, Layout, weights, scratch, blocks);
            benchmark::DoNotOptimize(blocks.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

BENCHMARK(BM_McuBuilders<McuLayout::grey>)->Name("layout_grey/builders");
const bool grey = per_target("layout_grey/band_kernel", BM_BandBlocks<McuLayout::grey>);
BENCHMARK(BM_McuBuilders<McuLayout::ycc_1x1>)->Name("layout_1x1/builders");
const bool ycc_1x1 = per_target("layout_1x1/band_kernel", BM_BandBlocks<McuLayout::ycc_1x1>);
BENCHMARK(BM_McuBuilders<McuLayout::ycc_2x1>)->Name("layout_2x1/builders");
const bool ycc_2x1 = per_target("layout_2x1/band_kernel", BM_BandBlocks<McuLayout::ycc_2x1>);
BENCHMARK(BM_McuBuilders<McuLayout::ycc_2x2>)->Name("layout_2x2/builders");
const bool ycc_2x2 = per_target("layout_2x2/band_kernel", BM_BandBlocks<McuLayout::ycc_2x2>);

// The photograph's blocks in the 2x1 layout, and their transforms.
const std::vector<Block>& sample_blocks() {
    static const std::vector<Block> blocks = [] {
        const std::size_t stride = 3 * static_cast<std::size_t>(width);
        const ColourWeights weights = make_colour_weights();
        BandScratch scratch;
        std::vector<Block> all;
        std::vector<Block> band(band_block_count(McuLayout::ycc_2x1, width));
        for (int y = 0; y < height; y += 8) {
            build_band_blocks({photo().rgb.data() + static_cast<std::size_t>(y) * stride, stride, width, 8},
                              McuLayout::ycc_2x1, weights, scratch, band);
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
    const DctConstants k = make_dct_constants();
    std::vector<Block> blocks = sample_blocks();
    for (auto _ : state) {
        for (Block& b : blocks) reference::fdct_block(b, k);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

// The DCT as the scan runs it: a run of 32 MCUs (128 blocks), in the cache
// the layout left them in, over and over.
constexpr std::size_t run_blocks = 128;

void BM_FdctBlocks(benchmark::State& state) {
    std::vector<Block> blocks(sample_blocks().begin(), sample_blocks().begin() + run_blocks);
    const DctConstants k = make_dct_constants();
    for (auto _ : state) {
        fdct_blocks(blocks, k);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

BENCHMARK(BM_FdctBlock)->Name("dct/fdct_block");
const bool dct = per_target("dct/kernel", BM_FdctBlocks);

// The frame of a 2x1 scan at a quality: tables, plan and the kernels' records.
struct Coding {
    reference::PlainFrame plain;
    ScanCodes codes{};
    std::array<QuantReciprocals, 2> reciprocals{};
    std::array<const QuantReciprocals*, 4> quant{};
    std::array<int16_t, 3> predictors{};
    std::array<BlockEncoding, 4> coding{};
    ScanCounts counts{};
    std::array<BlockCounting, 4> counting{};

    explicit Coding(int quality) : plain(reference::plain_frame(quality, McuLayout::ycc_2x1)) {
        codes = scan_codes(plain.frame);
        for (std::size_t t = 0; t < plain.scaled_quant.size(); ++t) {
            reciprocals[t] = make_quant_reciprocals(plain.scaled_quant[t]);
        }
        for (std::size_t b = 0; b < 4; ++b) {
            const reference::PlainBlock& p = plain.blocks[b];
            quant[b] = &reciprocals[p.quant];
            coding[b] = {&codes[p.dc], &codes[p.ac], &predictors[p.predictor]};
            counting[b] = {&counts[p.dc], &counts[p.ac], &predictors[p.predictor]};
        }
    }
};

void BM_QuantizePlain(benchmark::State& state) {
    const Coding c(static_cast<int>(state.range(0)));
    const std::vector<Block>& blocks = transformed_blocks();
    std::vector<Block> zigzag(blocks.size());
    for (auto _ : state) {
        for (std::size_t n = 0; n < blocks.size(); ++n) {
            reference::quantize_block(blocks[n], c.plain.scaled_quant[c.plain.blocks[n % 4].quant], zigzag[n]);
        }
        benchmark::DoNotOptimize(zigzag.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

// As the scan runs it: a run of 32 MCUs in the cache into a small buffer.
void BM_QuantizeKernel(benchmark::State& state) {
    const Coding c(static_cast<int>(state.range(0)));
    const std::vector<Block> blocks(transformed_blocks().begin(), transformed_blocks().begin() + run_blocks);
    std::vector<Block> zigzag(run_blocks);
    for (auto _ : state) {
        quantize_blocks(blocks, c.quant, zigzag);
        benchmark::DoNotOptimize(zigzag.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

BENCHMARK(BM_QuantizePlain)->Name("quantize/quantize_block")->Arg(75);
const bool quantizer = per_target("quantize/kernel", BM_QuantizeKernel, {75});

// The block coder stage: quantize_block and the plain coder (or its counts)
// against the quantization kernel and the block encoder.
template <bool Counting>
void BM_PlainCoder(benchmark::State& state) {
    Coding c(static_cast<int>(state.range(0)));
    const std::vector<Block>& blocks = transformed_blocks();
    BitSink sink;
    Block zigzag{};
    for (auto _ : state) {
        clear_bits(sink);
        for (std::size_t n = 0; n < blocks.size(); ++n) {
            const reference::PlainBlock& p = c.plain.blocks[n % 4];
            reference::quantize_block(blocks[n], c.plain.scaled_quant[p.quant], zigzag);
            if constexpr (Counting) {
                count_block(zigzag, c.predictors[p.predictor], c.counts[p.dc], c.counts[p.ac]);
            } else {
                reserve_bytes(sink, max_block_bytes);
                code_block(zigzag, c.predictors[p.predictor], c.codes[p.dc], c.codes[p.ac], sink);
            }
        }
        benchmark::DoNotOptimize(sink.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

template <bool Counting>
void BM_BlockKernels(benchmark::State& state) {
    Coding c(static_cast<int>(state.range(0)));
    const std::vector<Block>& blocks = transformed_blocks();
    std::vector<Block> zigzag(blocks.size());
    BitSegment segment;
    for (auto _ : state) {
        quantize_blocks(blocks, c.quant, zigzag);
        segment.bytes.clear();
        segment.tail = PendingBits{};
        if constexpr (Counting) {
            count_block_symbols(zigzag, c.counting);
        } else {
            encode_segment(zigzag, c.coding, segment);
        }
        benchmark::DoNotOptimize(segment.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

// The band stage's coder: quantized blocks onto a bit segment, unstuffed.
void BM_SegmentKernel(benchmark::State& state) {
    Coding c(static_cast<int>(state.range(0)));
    const std::vector<Block>& blocks = transformed_blocks();
    std::vector<Block> zigzag(blocks.size());
    quantize_blocks(blocks, c.quant, zigzag);
    BitSegment segment;
    for (auto _ : state) {
        segment.bytes.clear();
        segment.tail = PendingBits{};
        encode_segment(zigzag, c.coding, segment);
        benchmark::DoNotOptimize(segment.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

BENCHMARK(BM_PlainCoder<false>)->Name("block_coder/code_block")->Arg(75)->Arg(95);
const bool segment_coder = per_target("block_coder/segment", BM_SegmentKernel, {75, 95});
const bool coder = per_target("block_coder/kernels", BM_BlockKernels<false>, {75, 95});
BENCHMARK(BM_PlainCoder<true>)->Name("block_counting/count_block")->Arg(75)->Arg(95);
const bool counter = per_target("block_counting/kernels", BM_BlockKernels<true>, {75, 95});

void BM_ScanBlocks(benchmark::State& state) {
    const Coding c(static_cast<int>(state.range(0)));
    const std::vector<Block>& blocks = transformed_blocks();
    std::vector<Block> zigzag(blocks.size());
    quantize_blocks(blocks, c.quant, zigzag);
    std::vector<BlockScan> scans(blocks.size());
    for (auto _ : state) {
        reference::scan_blocks(zigzag, scans);
        benchmark::DoNotOptimize(scans.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}
const bool scan = per_target("scan/kernel", BM_ScanBlocks, {75});

// The whole 2x1 chain of the scan over the image: the plain stages per MCU
// (builder, fdct_block, quantize_block, code_block into a bit sink) against
// the kernels per band, both coding at the argument's quality.
void BM_ChainPlain(benchmark::State& state) {
    Coding c(static_cast<int>(state.range(0)));
    const ColourWeights weights = make_colour_weights();
    const DctConstants constants = make_dct_constants();
    const PhotoRows rows{&photo()};
    const auto across = static_cast<int16_t>(mcus_across_band(McuLayout::ycc_2x1, width));
    McuBuffer mcu;
    BitSink sink;
    Block zigzag{};
    for (auto _ : state) {
        clear_bits(sink);
        for (int16_t r = 0; r < height / 8; ++r) {
            for (int16_t m = 0; m < across; ++m) {
                reference::build_2x1_mcu(rows, weights, mcu.blocks.data(), m, r);
                for (std::size_t b = 0; b < 4; ++b) {
                    const reference::PlainBlock& p = c.plain.blocks[b];
                    reference::fdct_block(mcu.blocks[b], constants);
                    reference::quantize_block(mcu.blocks[b], c.plain.scaled_quant[p.quant], zigzag);
                    reserve_bytes(sink, max_block_bytes);
                    code_block(zigzag, c.predictors[p.predictor], c.codes[p.dc], c.codes[p.ac], sink);
                }
            }
        }
        benchmark::DoNotOptimize(sink.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_ChainKernels(benchmark::State& state) {
    Coding c(static_cast<int>(state.range(0)));
    const std::size_t stride = 3 * static_cast<std::size_t>(width);
    const ColourWeights weights = make_colour_weights();
    const DctConstants constants = make_dct_constants();
    BandScratch scratch;
    std::vector<Block> natural(band_block_count(McuLayout::ycc_2x1, width));
    std::vector<Block> zigzag(natural.size());
    BitSegment segment;
    for (auto _ : state) {
        segment.bytes.clear();
        segment.tail = PendingBits{};
        for (int y = 0; y < height; y += 8) {
            build_band_blocks({photo().rgb.data() + static_cast<std::size_t>(y) * stride, stride, width, 8},
                              McuLayout::ycc_2x1, weights, scratch, natural);
            fdct_blocks(natural, constants);
            quantize_blocks(natural, c.quant, zigzag);
            encode_segment(zigzag, c.coding, segment);
        }
        benchmark::DoNotOptimize(segment.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

BENCHMARK(BM_ChainPlain)->Name("chain_2x1/plain")->Arg(75);
const bool chain = per_target("chain_2x1/kernels", BM_ChainKernels, {75});

// Joining a band's closed segment off a byte boundary, with stuffing, into
// the output buffer: the serial stage of the scan. Bytes per second.
void BM_JoinSegment(benchmark::State& state) {
    Coding c(static_cast<int>(state.range(0)));
    const std::vector<Block>& blocks = transformed_blocks();
    std::vector<Block> zigzag(blocks.size());
    quantize_blocks(blocks, c.quant, zigzag);
    BitSegment segment;
    encode_segment(zigzag, c.coding, segment);
    const uint64_t bits = close_segment(segment);
    std::FILE* sink = std::tmpfile();
    OutputBuffer out;
    out.stream = sink;
    for (auto _ : state) {
        std::rewind(sink);
        out.fill = 0;
        CodedOutput coded{&out, 0x5, 3};  // three bits before: the segment lands off a byte boundary
        append_bits(coded, segment.bytes.data(), bits);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    std::fclose(sink);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(segment.bytes.size()));
}
BENCHMARK(BM_JoinSegment)->Name("segment_join/append_bits")->Arg(75);

// The DCT quantizing its own output, as the scan runs it: a run of 32 MCUs
// of 2x1 samples (in the standard layout's range) in the cache into a small
// buffer; against the two kernels one after the other over the same run.
// Blocks per second.
void BM_FdctQuantizeKernel(benchmark::State& state) {
    const Coding c(static_cast<int>(state.range(0)));
    const std::vector<Block> samples(sample_blocks().begin(), sample_blocks().begin() + run_blocks);
    const DctConstants k = make_dct_constants();
    const SampleRange range = layout_sample_range(McuLayout::ycc_2x1, make_colour_weights());
    std::vector<Block> zigzag(run_blocks);
    for (auto _ : state) {
        fdct_quantize_blocks(samples, k, range, c.quant, zigzag);
        benchmark::DoNotOptimize(zigzag.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}

void BM_FdctThenQuantize(benchmark::State& state) {
    const Coding c(static_cast<int>(state.range(0)));
    std::vector<Block> natural(run_blocks);
    const DctConstants k = make_dct_constants();
    std::vector<Block> zigzag(run_blocks);
    for (auto _ : state) {
        std::copy_n(sample_blocks().begin(), run_blocks, natural.begin());
        fdct_blocks(natural, k);
        quantize_blocks(natural, c.quant, zigzag);
        benchmark::DoNotOptimize(zigzag.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(natural.size()));
}

const bool fdct_quantize = per_target("fdct_quantize/kernel", BM_FdctQuantizeKernel, {75});
const bool fdct_then_quantize = per_target("fdct_quantize/two_kernels", BM_FdctThenQuantize, {75});

}  // namespace
}  // namespace zr

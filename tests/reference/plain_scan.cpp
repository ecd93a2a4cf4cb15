// The reference scan: the plain stages in the scan's order, the coded
// output spilled to a temporary file and read back.
#include "reference/plain_scan.h"

#include <stdexcept>

#include "common/settings.h"
#include "entropy/huffman_codes.h"
#include "pixel/fdct.h"
#include "reference/plain_fdct.h"
#include "reference/plain_mcu_builder.h"
#include "reference/plain_quantize.h"
#include "quant/frame_config.h"
#include "scan/scan_plan.h"

namespace zr::reference {

// Coordinates past the right or bottom edge repeat the last column or row, which fills MCUs that
// overhang the image: with width 10, x = 10..15 read column 9. Negative coordinates are not
// clamped, so callers start at 0.
Pixel RgbImage::operator()(int16_t x, int16_t y) const {
    const auto cx = static_cast<std::size_t>(x < width ? x : width - 1);
    const auto cy = static_cast<std::size_t>(y < height ? y : height - 1);
    // Pixels are packed three bytes each without row padding: with width 10, pixel (2, 1) starts
    // at byte 3 x 12 = 36.
    const uint8_t* p = &rgb[3 * (cy * static_cast<std::size_t>(width) + cx)];
    return {p[0], p[1], p[2]};
}

namespace {

constexpr uint16_t rst0 = 0xFFD0;

// An ordinary function, so unlike with assert the calls passed as its condition run in every
// build; the writes below depend on that.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

}  // namespace

// Bits pass from coded_ through buffer_ to file_, linked by plain pointers, so all three must live
// equally long. The file is checked before its pointer is handed on.
PlainOutput::PlainOutput() : file_(std::tmpfile(), &std::fclose), buffer_(std::make_unique<OutputBuffer>()) {
    check(file_ != nullptr, "no temporary file");
    buffer_->stream = file_.get();
    coded_.out = buffer_.get();
}

void PlainOutput::append(BitSink& sink) {
    // The count is in bits, not whole bytes: 13 bits fill two bytes, the last 3 bits of which are
    // filler. Passing 13 lets the next append continue inside that byte.
    const uint64_t bits = finish_bits(sink);
    check(append_bits(coded_, sink.bytes.data(), bits), "write failed");
    // Must follow the append, which still reads the sink's bytes; without it the next append would
    // send them again.
    clear_bits(sink);
}

// The caller appends its sink first, or bits of the old interval would land behind the marker. The
// marker number cycles through 0..7, so the ninth restart uses 0xFFD0 again.
void PlainOutput::restart() {
    check(pad_to_byte(coded_) && put_marker(coded_, static_cast<uint16_t>(rst0 + restarts_ % 8)), "write failed");
    ++restarts_;
}

std::vector<uint8_t> PlainOutput::finish() {
    // The buffer has to be written out before ftell, whose position serves as the size of the
    // output. The rewind is also what permits reading after writing on the same stream.
    check(pad_to_byte(coded_) && write_buffered(*buffer_), "write failed");
    std::vector<uint8_t> bytes(static_cast<std::size_t>(std::ftell(file_.get())));
    std::rewind(file_.get());
    check(std::fread(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size(), "short read");
    return bytes;
}

PlainFrame plain_frame(int quality, McuLayout layout) {
    EncoderSettings settings;
    settings.quality = static_cast<uint8_t>(quality);
    settings.monochrome = layout == McuLayout::grey;
    // The ratio is the number of pixels per chroma sample. Grey falls through to 4 as well, with
    // monochrome set; the layout check below confirms the outcome.
    settings.sampling_ratio = layout == McuLayout::ycc_1x1 ? 1 : layout == McuLayout::ycc_2x1 ? 2 : 4;
    PlainFrame plain;
    plain.frame = make_frame_config(settings);
    derive_huffman_codes(plain.frame);
    // The blocks and quantizers do not depend on the image's size.
    const ScanPlan plan = prepare_scan(plain.frame, ImageGeometry{8, 8, 0}, false);
    check(plan.layout == layout, "the settings give another layout");
    plain.layout = layout;
    for (std::size_t b = 0; b < static_cast<std::size_t>(plan.shape.blocks); ++b) {
        const BlockCoding& coding = plan.blocks[b];
        // The component goes in last, as the index of the DC predictor that its blocks share.
        plain.blocks.push_back({coding.quant, coding.dc_table, coding.ac_table, coding.component});
    }
    for (std::size_t t = 0; t < static_cast<std::size_t>(plain.frame.quant_table_count); ++t) {
        plain.scaled_quant.push_back(plan.scaled_quant[t]);
    }
    return plain;
}

// Takes each MCU through conversion, transform, quantization and coding, a row of MCUs at a time.
// When counting, the same blocks and predictor resets are gone through, so the counts fit the
// coded scan, but bytes stays empty.
PlainCode plain_scan(const RgbImage& image, const PlainFrame& frame, bool restarts, bool counting) {
    const ScanPlan plan = prepare_scan(frame.frame, ImageGeometry{image.width, image.height, 0}, restarts);
    check(plan.layout == frame.layout, "the frame gives another layout");
    const ScanCodes codes = scan_codes(frame.frame);
    const auto per_mcu = static_cast<std::size_t>(plan.shape.blocks);

    PlainCode result;
    result.counts.resize(static_cast<std::size_t>(frame.frame.huff_table_count));
    PlainOutput output;
    BitSink sink;
    std::array<Block, max_blocks_per_mcu> mcu{};
    Block zigzag{};
    for (int16_t r = 0; r < plan.grid.rows; ++r) {
        // Each MCU row but the first opens with a restart, so three rows give two markers. The
        // sink is already empty, having been appended at the end of the row before. Zeroed
        // predictors make the next DC values independent of earlier rows.
        if (restarts && r > 0) {
            output.restart();
            result.predictors = {};
        }
        for (int16_t c = 0; c < plan.grid.across; ++c) {
            build_mcu(plan.layout, image, plan.colour, mcu.data(), c, r);
            for (std::size_t b = 0; b < per_mcu; ++b) {
                const BlockCoding& coding = plan.blocks[b];
                // Transforms in place; the samples are not needed again, as the next build_mcu
                // writes the blocks anew.
                fdct_block(mcu[b], plan.dct);
                quantize_block(mcu[b], plan.scaled_quant[coding.quant], zigzag);
                // A reference, so that blocks of one component, such as the four Y blocks of a 2x2
                // MCU, predict from each other in scan order.
                int16_t& predictor = result.predictors[coding.component];
                if (counting) {
                    count_block(zigzag, predictor, result.counts[coding.dc_table], result.counts[coding.ac_table]);
                } else {
                    code_block(zigzag, predictor, codes[coding.dc_table], codes[coding.ac_table], sink);
                }
            }
        }
        output.append(sink);
    }
    if (!counting) result.bytes = output.finish();
    return result;
}

// Starts from coefficients already transformed, in natural order. The interval counts blocks, not
// MCUs, and 0 means no restarts: with interval 6 and 13 blocks, restarts come before blocks 6 and
// 12.
PlainCode plain_blocks(std::span<const Block> natural, std::span<const PlainBlock> blocks, const PlainTables& tables,
                       std::size_t restart_interval, bool counting) {
    PlainCode result;
    result.counts.resize(tables.codes.size());
    PlainOutput output;
    BitSink sink;
    Block zigzag{};
    for (std::size_t n = 0; n < natural.size(); ++n) {
        if (restart_interval != 0 && n > 0 && n % restart_interval == 0) {
            // Here the sink collects a whole interval, so it has to be emptied before the marker
            // is written.
            output.append(sink);
            output.restart();
            result.predictors = {};
        }
        // The block descriptions repeat over the input: with six of them, block 7 uses entry 1.
        // They must not be empty when there are blocks to code.
        const PlainBlock& block = blocks[n % blocks.size()];
        quantize_block(natural[n], tables.scaled_quant[block.quant], zigzag);
        int16_t& predictor = result.predictors[block.predictor];
        if (counting) {
            count_block(zigzag, predictor, result.counts[block.dc], result.counts[block.ac]);
        } else {
            code_block(zigzag, predictor, tables.codes[block.dc], tables.codes[block.ac], sink);
        }
    }
    // A restart is followed by at least one block, so the last interval is still in the sink here.
    output.append(sink);
    if (!counting) result.bytes = output.finish();
    return result;
}

}  // namespace zr::reference

// The reference scan: the plain stages in encode_scan's order, the output
// buffer spilled to a temporary file and read back.
#include "reference/plain_scan.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "common/image.h"
#include "common/run_state.h"
#include "common/settings.h"
#include "entropy/block_coder.h"
#include "entropy/huffman_codes.h"
#include "entropy/output_buffer.h"
#include "jpeg/markers.h"
#include "pixel/colour.h"
#include "pixel/fdct.h"
#include "pixel/mcu_builder.h"
#include "quant/frame_config.h"

namespace zr::reference {

Pixel RgbImage::operator()(int16_t x, int16_t y) const {
    const auto cx = static_cast<std::size_t>(x < width ? x : width - 1);
    const auto cy = static_cast<std::size_t>(y < height ? y : height - 1);
    const uint8_t* p = &rgb[3 * (cy * static_cast<std::size_t>(width) + cx)];
    return {p[0], p[1], p[2]};
}

void configure_frame(int quality, McuLayout layout) {
    settings = EncoderSettings{};
    settings.quality = static_cast<uint8_t>(quality);
    settings.monochrome = layout == McuLayout::grey;
    settings.sampling_ratio = layout == McuLayout::ycc_1x1 ? 1 : layout == McuLayout::ycc_2x1 ? 2 : 4;
    configure_tables();
    for (int16_t t = 0; t < frame.quant_table_count; ++t) {
        for (uint16_t& q : frame.quant_tables[static_cast<std::size_t>(t)]) {
            q = static_cast<uint16_t>(q << EncoderSettings::coef_shift);
        }
    }
    for (int16_t t = 0; t < frame.huff_table_count; ++t) derive_codes(frame.huff_tables[static_cast<std::size_t>(t)]);
    // The block plan, as the scan header sets it up; its bytes are not wanted.
    write_sos();
    output_buffer.fill = 0;
}

namespace {

constexpr uint16_t rst0 = 0xFFD0;

// Runs code with the output buffer spilling into a temporary file (in the
// counting pass if asked) and returns the bytes it put, the final flush_bits
// included.
template <class Code>
std::vector<uint8_t> captured_output(bool counting, Code&& code) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    if (!file) throw std::runtime_error("no temporary file");
    output_buffer.stream = file.get();
    output_buffer.fill = 0;
    run.counting_pass = counting;
    bit_writer.free_bits = 8;
    reset_entropy_state();
    code();
    flush_bits();
    flush_output();
    run.counting_pass = false;
    output_buffer.stream = nullptr;

    std::vector<uint8_t> bytes(static_cast<std::size_t>(std::ftell(file.get())));
    std::rewind(file.get());
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) throw std::runtime_error("short read");
    return bytes;
}

}  // namespace

std::vector<uint8_t> plain_blocks(std::span<const Block> natural, std::span<const BlockRef> refs,
                                  std::size_t restart_interval, bool counting) {
    return captured_output(counting, [&] {
        for (std::size_t n = 0; n < natural.size(); ++n) {
            if (restart_interval != 0 && n > 0 && n % restart_interval == 0) {
                reset_entropy_state();
                put_word(static_cast<uint16_t>(rst0 + (n / restart_interval - 1) % 8));
            }
            encode_block(natural[n], refs[n % refs.size()]);
        }
    });
}

std::vector<uint8_t> plain_scan(const RgbImage& image, McuLayout layout, bool restarts, bool counting) {
    init_colour_tables();
    init_dct_constants();

    const McuShape shape = mcu_shape(layout);
    const auto across = static_cast<int16_t>(mcus_across_band(layout, image.width));
    const auto rows = static_cast<int16_t>((image.height + shape.height - 1) / shape.height);
    return captured_output(counting, [&] {
        for (int16_t r = 0; r < rows; ++r) {
            if (restarts && r > 0) {
                reset_entropy_state();
                put_word(static_cast<uint16_t>(rst0 + (r - 1) % 8));
            }
            for (int16_t c = 0; c < across; ++c) {
                switch (layout) {
                    case McuLayout::grey: build_grey_mcu(image, mcu, c, r); break;
                    case McuLayout::ycc_1x1: build_1x1_mcu(image, mcu, c, r); break;
                    case McuLayout::ycc_2x1: build_2x1_mcu(image, mcu, c, r); break;
                    case McuLayout::ycc_2x2: build_2x2_mcu(image, mcu, c, r); break;
                }
                fdct_mcu();
                encode_mcu();
            }
        }
    });
}

void reset_encoder_records() {
    settings = EncoderSettings{};
    run = RunState{};
    frame = FrameConfig{};
    plan = BlockPlan{};
    mcu = McuBuffer{};
    output_buffer.fill = 0;
    output_buffer.stream = nullptr;
    bit_writer = BitWriter{};
}

}  // namespace zr::reference

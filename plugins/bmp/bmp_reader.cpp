// Row decoding of BMP pixel data: uncompressed rows and the RLE4/RLE8 codes.
// Pixels that run-length data leaves out (by a delta, an early end of line or
// of bitmap) are transparent and come out white, as an alpha channel's
// transparent pixels do.
#include "bmp/bmp_reader.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "bmp/bmp_header.h"
#include "common/input_file.h"
#include "common/samples.h"

namespace zr {

namespace {

constexpr uint8_t background = 255;

// A channel of `bits` bits widened to 8 by repeating its bits, so that full
// scale stays full scale; wider channels keep their top 8 bits.
uint8_t channel_value(uint32_t pixel, const BmpChannel& channel) {
    if (channel.bits == 0) return 0;
    const uint32_t value = (pixel & channel.mask) >> channel.shift;
    if (channel.bits >= 8) return static_cast<uint8_t>(value >> (channel.bits - 8));
    uint32_t wide = value << (8 - channel.bits);
    for (int filled = channel.bits; filled < 8; filled *= 2) wide |= wide >> filled;
    return static_cast<uint8_t>(wide & 0xFF);
}

int32_t image_row(const BmpHeader& header, int32_t stored_row) {
    return header.top_down ? stored_row : header.height - 1 - stored_row;
}

// One stored row of an uncompressed image into RGB. `saw_alpha` is set when
// a pixel has non-zero alpha.
PlugResult decode_row(const BmpHeader& header, std::span<const uint8_t> raw, bool use_alpha,
                      bool& saw_alpha, std::vector<uint8_t>& rgb) {
    const auto width = static_cast<std::size_t>(header.width);
    const int bits = header.bit_count;
    if (bits <= 8) {
        const unsigned per_byte = 8u / static_cast<unsigned>(bits);
        const unsigned mask = (1u << bits) - 1;
        for (std::size_t x = 0; x < width; ++x) {
            const auto slot = static_cast<unsigned>(x % per_byte);
            const unsigned shift = static_cast<unsigned>(bits) * (per_byte - 1 - slot);
            const unsigned index = (raw[x / per_byte] >> shift) & mask;
            if (index >= header.palette.size()) return palette_index_failure(index, header.palette.size());
            const auto& colour = header.palette[index];
            std::memcpy(&rgb[3 * x], colour.data(), 3);
        }
        return {};
    }
    if (bits == 24) {
        for (std::size_t x = 0; x < width; ++x) {
            rgb[3 * x] = raw[3 * x + 2];
            rgb[3 * x + 1] = raw[3 * x + 1];
            rgb[3 * x + 2] = raw[3 * x];
        }
        return {};
    }
    const BmpChannel& alpha = header.channels[3];
    const bool blend = use_alpha && alpha.bits > 0;
    for (std::size_t x = 0; x < width; ++x) {
        uint32_t pixel = 0;
        if (bits == 16) {
            pixel = static_cast<uint32_t>(raw[2 * x] | (raw[2 * x + 1] << 8));
        } else {
            const uint8_t* p = &raw[4 * x];
            pixel = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }
        for (std::size_t c = 0; c < 3; ++c) rgb[3 * x + c] = channel_value(pixel, header.channels[c]);
        if (blend) {
            const uint8_t a = channel_value(pixel, alpha);
            if (a != 0) saw_alpha = true;
            for (std::size_t c = 0; c < 3; ++c) rgb[3 * x + c] = over_white(rgb[3 * x + c], a);
        }
    }
    return {};
}

PlugResult decode_uncompressed(ByteStream& in, const BmpHeader& header, bool use_alpha,
                               bool& saw_alpha, RowSink& sink) {
    std::vector<uint8_t> raw(static_cast<std::size_t>(bmp_row_stride(header.width, header.bit_count)));
    std::vector<uint8_t> rgb(static_cast<std::size_t>(header.width) * 3);
    for (int32_t row = 0; row < header.height; ++row) {
        if (!in.read(raw)) return plug_fail(PlugError::truncated);
        if (PlugResult r = decode_row(header, raw, use_alpha, saw_alpha, rgb); !r.ok()) return r;
        if (PlugResult r = sink.put_rows(image_row(header, row), 1, rgb); !r.ok()) return r;
    }
    return {};
}

// Run-length decoding, one stored row at a time.
class RleDecoder {
public:
    RleDecoder(const BmpHeader& header, RowSink& sink)
        : header_(header),
          sink_(sink),
          row_(static_cast<std::size_t>(header.width) * 3, background),
          blank_(row_) {}

    PlugResult run(ByteStream& in) {
        const bool rle4 = header_.compression == BmpCompression::rle4;
        while (stored_row_ < header_.height) {
            uint8_t count = 0;
            uint8_t value = 0;
            if (!in.get(count) || !in.get(value)) return plug_fail(PlugError::truncated);
            if (count > 0) {
                for (unsigned i = 0; i < count && x_ < header_.width; ++i) {
                    const unsigned index = rle4 ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
                    if (PlugResult r = put_pixel(index); !r.ok()) return r;
                }
                continue;
            }
            switch (value) {
                case 0:  // end of line
                    if (PlugResult r = next_row(); !r.ok()) return r;
                    break;
                case 1:  // end of bitmap
                    while (stored_row_ < header_.height) {
                        if (PlugResult r = next_row(); !r.ok()) return r;
                    }
                    break;
                case 2: {  // delta: skip right and up the image
                    uint8_t dx = 0;
                    uint8_t dy = 0;
                    if (!in.get(dx) || !in.get(dy)) return plug_fail(PlugError::truncated);
                    const int64_t column = x_ + dx;
                    for (unsigned i = 0; i < dy && stored_row_ < header_.height; ++i) {
                        if (PlugResult r = next_row(); !r.ok()) return r;
                    }
                    x_ = column;
                    break;
                }
                default: {  // literal pixels, padded to a 16-bit boundary
                    const unsigned bytes = rle4 ? (value + 1u) / 2 : value;
                    for (unsigned i = 0; i < value; ++i) {
                        uint8_t byte = 0;
                        if (rle4 && i % 2 == 1) {
                            byte = last_byte_;
                        } else if (!in.get(byte)) {
                            return plug_fail(PlugError::truncated);
                        }
                        last_byte_ = byte;
                        const unsigned index = rle4 ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte;
                        if (x_ < header_.width) {
                            if (PlugResult r = put_pixel(index); !r.ok()) return r;
                        }
                    }
                    if (bytes % 2 == 1 && !in.skip(1)) return plug_fail(PlugError::truncated);
                    break;
                }
            }
        }
        return {};
    }

private:
    PlugResult put_pixel(unsigned index) {
        if (index >= header_.palette.size()) return palette_index_failure(index, header_.palette.size());
        std::memcpy(&row_[static_cast<std::size_t>(3 * x_)], header_.palette[index].data(), 3);
        ++x_;
        touched_ = true;
        return {};
    }

    // Delivers the current row and starts the next one, blank at column 0.
    PlugResult next_row() {
        PlugResult r = sink_.put_rows(image_row(header_, stored_row_), 1, touched_ ? row_ : blank_);
        if (touched_) row_ = blank_;
        touched_ = false;
        ++stored_row_;
        x_ = 0;
        return r;
    }

    const BmpHeader& header_;
    RowSink& sink_;
    std::vector<uint8_t> row_;
    const std::vector<uint8_t> blank_;
    int32_t stored_row_ = 0;
    int64_t x_ = 0;
    uint8_t last_byte_ = 0;
    bool touched_ = false;  // row_ holds pixels of the current row
};

}  // namespace

PlugResult convert_bmp(ByteInput& input, RowSink& sink) {
    ByteStream in(input);
    BmpHeader header;
    if (PlugResult r = read_bmp_header(in, header); !r.ok()) return r;
    const bool run_length = header.compression == BmpCompression::rle4 || header.compression == BmpCompression::rle8;
    // Uncompressed rows have a known size: a file too short for all of them
    // is refused before the output is begun, whatever size it declares.
    const uint64_t pixel_bytes =
        bmp_row_stride(header.width, header.bit_count) * static_cast<uint64_t>(header.height);
    const std::optional<uint64_t> file_size = input.size();
    if (!run_length && file_size && *file_size < header.pixel_offset + pixel_bytes) {
        return plug_fail(PlugError::truncated);
    }
    if (PlugResult r = sink.begin(header.width, header.height); !r.ok()) return r;
    if (run_length) return RleDecoder(header, sink).run(in);
    bool saw_alpha = false;
    if (PlugResult r = decode_uncompressed(in, header, true, saw_alpha, sink); !r.ok()) return r;
    if (header.channels[3].bits > 0 && !saw_alpha) {
        // Some writers declare an alpha field and leave it zero throughout;
        // such an image is meant to be opaque, so decode it again without.
        if (!in.seek(header.pixel_offset)) return plug_fail(PlugError::truncated);
        return decode_uncompressed(in, header, false, saw_alpha, sink);
    }
    return {};
}

PlugResult convert_bmp_file(const std::string& path, RowSink& sink) {
    FileInput input(path);
    if (!input.is_open()) {
        return open_input_failure(path, errno);
    }
    return convert_bmp(input, sink);
}

}  // namespace zr

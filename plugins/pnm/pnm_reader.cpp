// Row reading of netpbm samples, binary (one byte a sample up to maxval
// 255, two most significant first above it, eight pixels a byte in P4) or
// ASCII, into RGB. A reader of its own: libnetpbm, which streams rows too,
// reports a bad file by ending the process or by a longjmp out of C++ code.
#include "pnm/pnm_reader.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/input_file.h"
#include "common/samples.h"
#include "pnm/pnm_header.h"
#include "pnm/pnm_text.h"

namespace zr {

namespace {

std::string row_text(int32_t y) { return "row " + std::to_string(y); }

PlugResult above_maxval(int32_t y, uint64_t value, uint32_t maxval) {
    return plug_fail(PlugError::decode, row_text(y) + ": sample " + std::to_string(value) +
                                            " above maxval " + std::to_string(maxval));
}

PlugResult not_a_sample(int32_t y, uint8_t c) {
    return plug_fail(PlugError::decode, row_text(y) + ": '" + static_cast<char>(c) + "' in the samples");
}

// One ASCII sample after any blanks and comments. P1 bits are single
// digits, which need no blank between them.
PlugResult text_sample(ByteStream& in, const PnmHeader& header, int32_t y, uint32_t& value) {
    uint8_t c = 0;
    do {
        if (!read_text_char(in, c)) return plug_fail(PlugError::truncated, row_text(y));
    } while (is_pnm_space(c));
    if (!is_digit(c)) return not_a_sample(y, c);
    // Returning after one digit makes "101" three samples. The digit must be 0 or 1.
    if (header.format == 1) {
        if (c > '1') return not_a_sample(y, c);
        value = c - '0';
        return {};
    }
    uint64_t number = 0;
    for (;;) {
        number = append_digit(number, c);
        if (!read_text_char(in, c) || is_pnm_space(c)) break;  // the last may end the file
        if (!is_digit(c)) return not_a_sample(y, c);
    }
    // The comparison is made in 64 bits, before the cast, so a large number cannot wrap round to a
    // valid sample.
    if (number > header.maxval) return above_maxval(y, number, header.maxval);
    value = static_cast<uint32_t>(number);
    return {};
}

// The length of `samples` decides how many values make a row. Line breaks in the text play no
// part, so a row may span several lines or share one.
PlugResult text_row(ByteStream& in, const PnmHeader& header, int32_t y, std::vector<uint32_t>& samples) {
    for (uint32_t& s : samples) {
        if (PlugResult r = text_sample(in, header, y, s); !r.ok()) return r;
    }
    return {};
}

// `raw` must already have the exact size of one stored row, as set up in convert_pnm, because its
// size is the number of bytes asked for.
PlugResult binary_row(ByteStream& in, const PnmHeader& header, int32_t y, std::vector<uint8_t>& raw,
                      std::vector<uint32_t>& samples) {
    if (!in.read(raw)) return plug_fail(PlugError::truncated, row_text(y));
    if (header.format == 4) {
        // The leftmost pixel is the top bit: x = 10 reads raw[1] shifted right by 5. Padding bits
        // at the end of the last byte are never looked at.
        for (std::size_t x = 0; x < samples.size(); ++x) samples[x] = (raw[x / 8] >> (7 - x % 8)) & 1u;
        return {};
    }
    const bool wide = header.maxval > 255;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // With maxval 1000 the bytes 0x01 0x2C make 300; up to maxval 255 each byte is a sample by
        // itself.
        const uint32_t v = wide ? uint32_t{raw[2 * i]} << 8 | raw[2 * i + 1] : raw[i];
        // Two bytes can hold more than maxval, so each sample is checked here, before to_rgb
        // scales it against maxval.
        if (v > header.maxval) return above_maxval(y, v, header.maxval);
        samples[i] = v;
    }
    return {};
}

// `samples` holds one row with its channels interleaved, and `rgb` must have room for three bytes
// a pixel. Alpha, when there is one, is the last sample of each pixel.
void to_rgb(const PnmHeader& header, const std::vector<uint32_t>& samples, std::vector<uint8_t>& rgb) {
    const auto depth = static_cast<std::size_t>(header.depth);
    const bool alpha = depth == 2 || depth == 4;
    const std::size_t width = samples.size() / depth;
    for (std::size_t x = 0; x < width; ++x) {
        uint8_t* out = &rgb[3 * x];
        const uint32_t* s = &samples[x * depth];
        if (header.ink) {
            out[0] = out[1] = out[2] = s[0] != 0 ? 0 : 255;
            continue;
        }
        const uint8_t a = alpha ? scale_to_8(s[depth - 1], header.maxval) : 255;
        for (std::size_t c = 0; c < 3; ++c) {
            // Grey images repeat sample 0 in all three channels. Colour and alpha are both brought
            // to 8 bits before they are blended over white.
            out[c] = over_white(scale_to_8(s[depth <= 2 ? 0 : c], header.maxval), a);
        }
    }
}

}  // namespace

// The header is read first, then the sink learns the size, then rows follow from top to bottom.
// The row buffers are allocated once and reused, so their memory grows with the width and not the
// height. The first failure is returned at once, by which time earlier rows have already gone to
// the sink.
PlugResult convert_pnm(ByteInput& input, RowSink& sink) {
    ByteStream in(input);
    PnmHeader header;
    if (PlugResult r = read_pnm_header(in, header); !r.ok()) return r;
    if (PlugResult r = sink.begin(header.width, header.height); !r.ok()) return r;
    const auto width = static_cast<std::size_t>(header.width);
    std::vector<uint32_t> samples(width * static_cast<std::size_t>(header.depth));
    std::vector<uint8_t> raw;
    // P4 rows are padded to whole bytes, so 10 pixels take 2. An RGB row of 640 pixels with maxval
    // 1000 takes 640 * 3 * 2 = 3840 bytes. For ASCII formats `raw` stays empty and unused.
    if (!header.ascii) raw.resize(header.format == 4 ? (width + 7) / 8 : samples.size() * (header.maxval > 255 ? 2 : 1));
    std::vector<uint8_t> rgb(width * 3);
    for (int32_t y = 0; y < header.height; ++y) {
        PlugResult r = header.ascii ? text_row(in, header, y, samples) : binary_row(in, header, y, raw, samples);
        if (!r.ok()) return r;
        to_rgb(header, samples, rgb);
        if (r = sink.put_rows(y, 1, rgb); !r.ok()) return r;
    }
    return {};
}

PlugResult convert_pnm_file(const std::string& path, RowSink& sink) {
    FileInput input(path);
    // errno is read straight after the failed open, before another call can change it.
    if (!input.is_open()) return open_input_failure(path, errno);
    return convert_pnm(input, sink);
}

}  // namespace zr

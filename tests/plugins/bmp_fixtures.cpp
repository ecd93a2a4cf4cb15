// The test's own BMP writer and run-length encoder.
#include "bmp_fixtures.h"

namespace zr::test {

namespace {

// Writes the low byte first and drops bits above 15, so 0x12345 goes out as 45 23.
void append16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void append32(Bytes& out, uint32_t v) {
    append16(out, v & 0xFFFF);
    append16(out, v >> 16);
}

// Builds the header that follows the 14-byte file header. The 12-byte form stores 16-bit sizes and
// ends after the bit count, so compression, masks and `top_down` leave no trace in it.
Bytes bitmap_header(const BmpLayout& layout, int32_t width, int32_t height) {
    Bytes h;
    append32(h, layout.header_size);
    if (layout.header_size == 12) {
        append16(h, static_cast<uint32_t>(width));
        append16(h, static_cast<uint32_t>(height));
        append16(h, 1);
        append16(h, layout.bit_count);
        return h;
    }
    append32(h, static_cast<uint32_t>(width));
    // A negative height says that the top row is stored first. make_bmp orders its rows by the
    // same flag, and the two must agree.
    append32(h, static_cast<uint32_t>(layout.top_down ? -height : height));
    append16(h, 1);
    append16(h, layout.bit_count);
    append32(h, layout.compression);
    append32(h, 0);     // image size
    append32(h, 2835);  // pixels per metre
    append32(h, 2835);
    append32(h, layout.colours_used);
    append32(h, 0);
    // The fields above fill 40 bytes, so the masks land at 40 to 55: a 52-byte header keeps three
    // of them, a 56-byte one all four.
    for (uint32_t mask : layout.masks) append32(h, mask);
    append32(h, 0x73524742);  // 'sRGB' colour space of V4 and V5
    while (h.size() < 124) h.push_back(0);
    // Shorter headers are the front part of the 124 bytes built here. A size of 16 keeps just the
    // size, width, height, planes and bit count (4 + 4 + 4 + 2 + 2).
    h.resize(layout.header_size);
    return h;
}

}  // namespace

// Overwrites bytes in place without a bounds check: `at` + 1 must lie inside `bytes`.
void put_le16(Bytes& bytes, std::size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put_le32(Bytes& bytes, std::size_t at, uint32_t value) {
    put_le16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
    put_le16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// Joins file header, bitmap header, masks, palette and data in that order. The pixel offset and
// the file size are written as zeros first and patched once the lengths are known.
Bytes make_bmp_with_data(const BmpLayout& layout, int32_t width, int32_t height, const Bytes& data) {
    Bytes file{'B', 'M'};
    append32(file, 0);  // file size, filled below
    append32(file, 0);
    append32(file, 0);  // pixel offset, filled below
    const Bytes header = bitmap_header(layout, width, height);
    file.insert(file.end(), header.begin(), header.end());
    // A 40-byte header has no room for masks, so they follow it: three for compression 3, four for
    // 6. With no palette the pixels of a compression 3 file then start at 14 + 40 + 12 = 66.
    if (layout.header_size == 40 && (layout.compression == 3 || layout.compression == 6)) {
        for (std::size_t i = 0; i < (layout.compression == 3 ? 3u : 4u); ++i) {
            append32(file, layout.masks[i]);
        }
    }
    for (const Rgb& c : layout.palette) {
        // Palette entries are stored blue, green, red, with a fourth byte except after the 12-byte
        // header: 16 colours take 48 bytes there and 64 elsewhere.
        file.push_back(c[2]);
        file.push_back(c[1]);
        file.push_back(c[0]);
        if (layout.header_size != 12) file.push_back(0);
    }
    // The file ends at the palette here, so its size is the pixel offset. This has to come before
    // the data is appended.
    put_le32(file, bmp_pixel_offset_at, static_cast<uint32_t>(file.size()));
    file.insert(file.end(), data.begin(), data.end());
    put_le32(file, 2, static_cast<uint32_t>(file.size()));
    return file;
}

Bytes make_bmp(const BmpLayout& layout, int32_t width, int32_t height,
               const std::vector<uint32_t>& pixels) {
    const int bits = layout.bit_count;
    // Rows are padded to a multiple of four bytes: 13 pixels of 24 bits are 312 bits, (312 + 31) /
    // 32 = 10 words, so 40 bytes hold 39 of pixels.
    const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
    Bytes data;
    for (int32_t stored = 0; stored < height; ++stored) {
        const int32_t y = layout.top_down ? stored : height - 1 - stored;
        Bytes row(stride, 0);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = pixels[static_cast<std::size_t>(y * width + x)];
            const auto ux = static_cast<std::size_t>(x);
            if (bits <= 8) {
                const std::size_t bit = ux * static_cast<std::size_t>(bits);
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 is shifted by 4 and
                // x = 1 by 0. A value too large for the depth would spill into its left neighbour.
                row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (v << (8 - bits - bit % 8)));
            } else {
                const std::size_t bytes = static_cast<std::size_t>(bits) / 8;
                for (std::size_t b = 0; b < bytes; ++b) {
                    // Low byte first, which turns 0xRRGGBB into blue, green, red.
                    row[ux * bytes + b] = static_cast<uint8_t>((v >> (8 * b)) & 0xFF);
                }
            }
        }
        data.insert(data.end(), row.begin(), row.end());
    }
    return make_bmp_with_data(layout, width, height, data);
}

// Encodes each row by itself, so no run crosses a row end. Indices must fit a byte, or four bits
// for `rle4`.
Bytes rle_encode(const std::vector<uint32_t>& indices, int32_t width, int32_t height, bool rle4) {
    Bytes out;
    for (int32_t stored = 0; stored < height; ++stored) {
        const auto row = indices.begin() + static_cast<std::ptrdiff_t>((height - 1 - stored) * width);
        const auto at = [&](int32_t x) { return static_cast<uint8_t>(row[x]); };
        int32_t x = 0;
        while (x < width) {
            int32_t run = 1;
            while (x + run < width && run < 255 && at(x + run) == at(x)) ++run;
            if (run >= 3) {
                out.push_back(static_cast<uint8_t>(run));
                // An RLE4 run byte holds two pixels, both the same here: index 5 gives 0x55.
                out.push_back(rle4 ? static_cast<uint8_t>(at(x) << 4 | at(x)) : at(x));
                x += run;
                continue;
            }
            // A literal group up to the next run of three.
            int32_t end = x;
            // Stops before three equal pixels, and the test of `end` + 2 keeps the look ahead
            // inside the row. A run at `x` was shorter than three, so the group takes at least one
            // pixel and the outer loop moves on.
            while (end < width && end - x < 255 &&
                   !(end + 2 < width && at(end) == at(end + 1) && at(end) == at(end + 2))) {
                ++end;
            }
            const int32_t count = end - x;
            // After a zero byte the counts 0, 1 and 2 mean end of line, end of bitmap and delta,
            // so a literal group needs at least three pixels. The row 1 2 3 3 3 becomes 01 01, 01
            // 02, 03 03 in RLE8.
            if (count < 3) {
                for (int32_t i = 0; i < count; ++i) {
                    out.push_back(1);
                    out.push_back(rle4 ? static_cast<uint8_t>(at(x + i) << 4) : at(x + i));
                }
            } else {
                out.push_back(0);
                out.push_back(static_cast<uint8_t>(count));
                Bytes literal;
                for (int32_t i = 0; i < count; ++i) {
                    if (!rle4) {
                        literal.push_back(at(x + i));
                    } else if (i % 2 == 0) {
                        literal.push_back(static_cast<uint8_t>(at(x + i) << 4));
                    } else {
                        // The odd pixel fills the low half of the last byte: 1 2 3 is stored as
                        // 0x12 0x30, while the count stays 3.
                        literal.back() = static_cast<uint8_t>(literal.back() | at(x + i));
                    }
                }
                // Literal data is padded to an even number of bytes, which the count does not
                // include: three RLE8 pixels take four bytes.
                if (literal.size() % 2 == 1) literal.push_back(0);
                out.insert(out.end(), literal.begin(), literal.end());
            }
            x = end;
        }
        out.push_back(0);
        // The last row ends with end of bitmap alone, with no end of line before it.
        out.push_back(stored == height - 1 ? 1 : 0);
    }
    return out;
}

}  // namespace zr::test

// Parsing of the BITMAPCOREHEADER, OS/2 2.x, BITMAPINFOHEADER, V2 to V5
// headers, their masks and the colour table.
#include "bmp/bmp_header.h"

#include <bit>
#include <span>
#include <string>

#include "common/row_sink.h"

namespace zr {

namespace {

// Turns the bytes in front of the pixel data into a BmpHeader, or reports why they cannot be used.
// read_bmp_header walks the stream forwards: file header, bitmap header, masks stored behind it,
// colour table, then a seek to the pixel data. The header size picks the field layout; compression
// code and bit depth decide whether masks or a palette are read. Masks pass through set_channels
// and make_channel, which fill the channels used to decode 16- and 32-bit pixels.
constexpr uint32_t file_header_size = 14;
constexpr uint32_t core_header_size = 12;
constexpr uint32_t info_header_size = 40;
constexpr uint32_t v5_header_size = 124;

// Compression codes of the Windows headers; OS/2 2.x gives 3 and 4 other
// meanings (Huffman 1D, RLE24).
constexpr uint32_t bi_rgb = 0;
constexpr uint32_t bi_rle8 = 1;
constexpr uint32_t bi_rle4 = 2;
constexpr uint32_t bi_bitfields = 3;
constexpr uint32_t bi_jpeg = 4;
constexpr uint32_t bi_png = 5;
constexpr uint32_t bi_alphabitfields = 6;

uint16_t le16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more does not land
// in the sign bit of an int.
uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool is_windows_header(uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == v5_header_size;
}

// The range overlaps the Windows sizes 40, 52 and 56, which win; 64 counts as OS/2.
bool is_os2_v2_header(uint32_t size) { return size >= 16 && size <= 64 && !is_windows_header(size); }

PlugResult truncated_header() { return plug_fail(PlugError::truncated, "header"); }

// A mask must be one run of set bits inside the pixel.
PlugResult make_channel(uint32_t mask, int bit_count, BmpChannel& channel) {
    channel = BmpChannel{};
    if (mask == 0) return {};
    // Shifting a 32-bit value by 32 is undefined, hence the guard; at 32 bits no mask can lie
    // outside the pixel.
    if (bit_count < 32 && (mask >> bit_count) != 0) {
        return plug_fail(PlugError::bad_header, "bit field outside the pixel");
    }
    const int shift = std::countr_zero(mask);
    const uint32_t run = mask >> shift;
    // Adding 1 to an unbroken run of ones clears it: 0x7C00 gives run 0x1F, and 0x1F & 0x20 is 0.
    // A gap leaves a bit behind: 5 & 6 is 4. A full 32-bit mask wraps to 0 and passes.
    if ((run & (run + 1)) != 0) return plug_fail(PlugError::bad_header, "bit field not contiguous");
    channel = BmpChannel{mask, shift, std::popcount(run)};
    return {};
}

PlugResult set_channels(BmpHeader& header, const std::array<uint32_t, 4>& masks) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (PlugResult r = make_channel(masks[i], header.bit_count, header.channels[i]); !r.ok()) {
            return r;
        }
    }
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            if ((masks[i] & masks[j]) != 0) {
                return plug_fail(PlugError::bad_header, "bit fields overlap");
            }
        }
    }
    return {};
}

std::array<uint32_t, 4> default_masks(int bit_count) {
    if (bit_count == 16) return {0x7C00, 0x03E0, 0x001F, 0};
    return {0x00FF0000, 0x0000FF00, 0x000000FF, 0};  // 32 bits; the fourth byte is unused
}

}  // namespace

// Rounds the bits up to whole 32-bit words, in 64 bits so that the product cannot overflow. Five
// pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16 bytes. The width must not be
// negative.
uint64_t bmp_row_stride(int32_t width, int bit_count) {
    const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bit_count);
    return (bits + 31) / 32 * 4;
}

PlugResult read_bmp_header(ByteStream& in, BmpHeader& header) {
    header = BmpHeader{};
    std::array<uint8_t, file_header_size + 4> start{};
    // The two signature bytes are read on their own, so a file too short to hold them counts as
    // bad magic, not as truncated.
    if (!in.read(std::span(start).first(2)) || start[0] != 'B' || start[1] != 'M') {
        return plug_fail(PlugError::bad_magic);
    }
    if (!in.read(std::span(start).subspan(2))) return truncated_header();
    header.pixel_offset = le32(start, 10);
    header.header_size = le32(start, 14);
    const uint32_t size = header.header_size;
    const bool core = size == core_header_size;
    const bool os2_v2 = is_os2_v2_header(size);
    if (!core && !os2_v2 && !is_windows_header(size)) {
        return plug_fail(PlugError::unsupported, "header size " + std::to_string(size));
    }

    // The fields after the size, zero where a short OS/2 2.x header ends.
    std::array<uint8_t, v5_header_size> fields{};
    // Four bytes of the header are already consumed. Storing the rest from index 4 keeps every
    // index equal to the offset within the header, and the size check above keeps the read inside
    // the array: at most 120 bytes.
    if (!in.read(std::span(fields).subspan(4, size - 4))) return truncated_header();

    // Held in 64 bits so that negating a height of -2^31 does not overflow; the values are
    // narrowed only after check_dimensions.
    int64_t width = 0;
    int64_t height = 0;
    uint32_t compression = bi_rgb;
    uint32_t colours_used = 0;
    if (core) {
        width = le16(fields, 4);
        height = le16(fields, 6);
        header.bit_count = le16(fields, 10);
    } else {
        width = static_cast<int32_t>(le32(fields, 4));
        height = static_cast<int32_t>(le32(fields, 8));
        header.bit_count = le16(fields, 14);
        compression = le32(fields, 16);
        // A 16-byte OS/2 header ends before the compression field, so both values read as zero: no
        // compression and a full-size colour table.
        colours_used = le32(fields, 32);
    }
    if (height < 0) {
        header.top_down = true;
        height = -height;
    }
    if (PlugResult r = check_dimensions(width, height); !r.ok()) return r;
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);

    // Embedded JPEG and PNG data declare no pixel depth of their own.
    if (!core && !os2_v2 && (compression == bi_jpeg || compression == bi_png)) {
        return plug_fail(PlugError::unsupported, compression == bi_jpeg ? "embedded JPEG" : "embedded PNG");
    }
    const int bits = header.bit_count;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return plug_fail(PlugError::unsupported, std::to_string(bits) + " bits per pixel");
    }
    if (core && bits > 8 && bits != 24) {
        return plug_fail(PlugError::bad_header, std::to_string(bits) + " bits in an OS/2 header");
    }

    // Bit fields: in the header from V2 on, otherwise three or four masks
    // right after a 40-byte header.
    uint32_t masks_after_header = 0;
    switch (compression) {
        case bi_rgb: header.compression = BmpCompression::none; break;
        case bi_rle8:
            if (bits != 8) return plug_fail(PlugError::bad_header, "RLE8 needs 8 bits per pixel");
            header.compression = BmpCompression::rle8;
            break;
        case bi_rle4:
            if (bits != 4) return plug_fail(PlugError::bad_header, "RLE4 needs 4 bits per pixel");
            header.compression = BmpCompression::rle4;
            break;
        case bi_bitfields:
        case bi_alphabitfields:
            if (os2_v2) {
                return plug_fail(PlugError::unsupported,
                                 compression == bi_bitfields ? "OS/2 Huffman 1D" : "compression 6");
            }
            if (bits != 16 && bits != 32) {
                return plug_fail(PlugError::bad_header, "bit fields need 16 or 32 bits per pixel");
            }
            header.compression = BmpCompression::bit_fields;
            // Only the 40-byte header has its masks behind it: three take 12 bytes, four take 16.
            // This count also moves the start of the colour table.
            if (size == info_header_size) masks_after_header = compression == bi_bitfields ? 12 : 16;
            break;
        // Windows headers with this code were refused earlier, so only OS/2 2.x gets here.
        case bi_jpeg: return plug_fail(PlugError::unsupported, "OS/2 RLE24");
        default:
            return plug_fail(PlugError::unsupported, "compression " + std::to_string(compression));
    }

    if (bits == 16 || bits == 32) {
        std::array<uint32_t, 4> masks = default_masks(bits);
        if (header.compression == BmpCompression::bit_fields) {
            if (masks_after_header > 0) {
                std::array<uint8_t, 16> raw{};
                if (!in.read(std::span(raw).first(masks_after_header))) return truncated_header();
                masks = {le32(raw, 0), le32(raw, 4), le32(raw, 8),
                         masks_after_header == 16 ? le32(raw, 12) : 0};
            } else {
                // Bit fields without trailing masks imply a header of at least 52 bytes, so the
                // first three masks are present; the fourth needs 56.
                masks = {le32(fields, 40), le32(fields, 44), le32(fields, 48),
                         size >= 56 ? le32(fields, 52) : 0};
            }
        }
        if (PlugResult r = set_channels(header, masks); !r.ok()) return r;
    }

    const uint64_t palette_start = file_header_size + size + masks_after_header;
    // This also keeps the subtraction that sizes the colour table from wrapping below zero.
    if (header.pixel_offset < palette_start) {
        return plug_fail(PlugError::bad_header, "pixel data offset " + std::to_string(header.pixel_offset));
    }
    if (bits <= 8) {
        // Writers that trim the colour table sometimes still declare the
        // full count; the table ends where the pixel data begins.
        const uint64_t entry_size = core ? 3 : 4;
        uint64_t count = uint64_t{1} << bits;
        if (colours_used != 0 && colours_used < count) count = colours_used;
        // With 8 bits, a 40-byte header and pixel data at offset 118, the room is (118 - 54) / 4 =
        // 16 entries, although 256 may be declared.
        const uint64_t room = (header.pixel_offset - palette_start) / entry_size;
        if (room < count) count = room;
        // The palette may be shorter than the bit depth allows, even empty, so decoders must check
        // each index against its size.
        header.palette.resize(static_cast<std::size_t>(count));
        std::array<uint8_t, 4> entry{};
        for (auto& colour : header.palette) {
            if (!in.read(std::span(entry).first(static_cast<std::size_t>(entry_size)))) {
                return truncated_header();
            }
            // Entries are stored blue, green, red; a fourth byte is read but ignored.
            colour = {entry[2], entry[1], entry[0]};
        }
    }
    // Skips whatever lies between the parsed headers and the pixel data, so that decoding can
    // start reading at once.
    if (!in.seek(header.pixel_offset)) return plug_fail(PlugError::truncated);
    return {};
}

}  // namespace zr

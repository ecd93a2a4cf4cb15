// PNG files for the tests: written through libpng in any colour type, depth
// and interlacing, and edited chunk by chunk for broken and hostile ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support.h"

namespace zr::test {

struct PngLayout {
    int colour_type = 2;  // PNG_COLOR_TYPE_RGB
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<std::array<uint8_t, 3>> palette;
    std::vector<uint8_t> palette_alpha;  // tRNS of a palette image
    bool transparent_colour = false;     // tRNS of a grey or RGB image:
    std::array<uint16_t, 3> transparent{};  // grey in [0]
    bool extra_chunks = false;  // an sRGB and a tEXt chunk, which change no pixel
};

// Samples a pixel of the colour type: 1 grey or palette, 2, 3 or 4.
int png_channels(int colour_type);

// `samples` holds png_channels values a pixel, top row first, each within
// the bit depth (palette indices for palette images).
Bytes make_png(const PngLayout& layout, uint32_t width, uint32_t height,
               const std::vector<uint16_t>& samples);

// A chunk with its length and CRC.
Bytes png_chunk(const std::string& type, const Bytes& data);

// IHDR's CRC made right again after an edit of its fields.
void fix_header_crc(Bytes& png);

// The file with IHDR's size fields replaced (and a right CRC).
Bytes with_png_size(Bytes png, uint32_t width, uint32_t height);

// The file with `chunk` inserted right after IHDR.
Bytes with_chunk_after_header(const Bytes& png, const Bytes& chunk);

// Exif data for an eXIf chunk: a TIFF header and a first directory (at
// `directory_at`) of the given entries, each tag, type, count and a value
// left-justified in its four bytes.
struct ExifEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint16_t value;
};
Bytes exif_data(bool big_endian, const std::vector<ExifEntry>& entries, uint32_t directory_at = 8);

// Offsets in every PNG file: IHDR's fields and their CRC.
inline constexpr std::size_t png_width_at = 16;
inline constexpr std::size_t png_height_at = 20;
inline constexpr std::size_t png_bit_depth_at = 24;
inline constexpr std::size_t png_header_crc_at = 29;
inline constexpr std::size_t png_header_end = 33;

}  // namespace zr::test

// Records describing the image and the frame, shared by the reader, the pixel
// transform, the entropy coder and the stream writer.
#pragma once

#include <array>
#include <cstdint>

namespace zr {

// Size of the input raster and the bytes to skip before its first pixel.
struct ImageGeometry {
    int16_t width = 0;
    int16_t height = 0;
    uint16_t header_length = 0;  // 12 after a .DJP header, else 0
};

// One input pixel.
struct Pixel {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// 64 quantizers in zigzag order.
using QuantTable = std::array<uint16_t, 64>;

// Symbol counts of one Huffman table; [256] is the reserved code point.
using SymbolCounts = std::array<int32_t, 257>;

// One Huffman table: its defining lists, the derived codes and, for the
// two-pass mode, the symbol counts.
struct HuffTable {
    std::array<uint8_t, 256> symbol_index{};  // symbol -> position in huffval
    std::array<uint8_t, 257> code_size{};     // per position; 0 after the last
    std::array<uint16_t, 256> code{};         // per position, right-aligned
    SymbolCounts freq{};
    std::array<uint8_t, 256> huffval{};
    std::array<uint8_t, 17> bits{};           // [1..16] codes per length
    uint16_t table_id = 0;                    // class * 16 + number
};

struct ComponentInfo {
    uint8_t id = 0;
    int16_t h_samp = 0;
    int16_t v_samp = 0;
    int16_t quant_index = 0;
    uint16_t dc_table_id = 0;
    uint16_t ac_table_id = 0;
};

// Everything about the frame that follows from the options.
struct FrameConfig {
    std::array<QuantTable, 2> quant_tables{};
    int16_t quant_table_count = 0;
    std::array<HuffTable, 8> huff_tables{};
    int16_t huff_table_count = 0;
    std::array<ComponentInfo, 4> components{};
    int16_t component_count = 0;
    int16_t h_max = 0;
    int16_t v_max = 0;
};

// 8x8 samples or coefficients in natural (row-major) order, or quantized
// values in zigzag order where a comment says so.
using Block = std::array<int16_t, 64>;

// The blocks of one MCU; at most six are in use.
struct McuBuffer {
    std::array<Block, 6> blocks{};
};

// Natural index of each zigzag position.
inline constexpr std::array<uint8_t, 64> zigzag_to_natural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace zr

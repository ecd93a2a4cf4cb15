// The row-at-a-time MCU builders against a plain transcription of the
// layout rules: pixel by pixel, chroma accumulated in the cells and averaged
// when the last pixel of a pair or group arrives.
#include <gtest/gtest.h>

#include <vector>

#include "pixel/colour.h"
#include "reference/plain_mcu_builder.h"

namespace zr {
namespace {

// Pixels are stored row by row, so (x, y) sits at cy * width + cx. Positions past the right or
// bottom edge are clamped: in a 17 x 9 image, (20, 12) reads pixel (16, 8) at index 8 * 17 + 16 =
// 152. Negative positions are not clamped, and the image must hold at least one pixel.
struct FakeImage {
    int16_t width;
    int16_t height;
    std::vector<Pixel> pixels;

    Pixel operator()(int16_t x, int16_t y) const {
        const int cx = x < width ? x : width - 1;
        const int cy = y < height ? y : height - 1;
        return pixels[static_cast<std::size_t>(cy * width + cx)];
    }
};

FakeImage random_image(int16_t width, int16_t height, uint32_t seed) {
    FakeImage image{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        // A linear congruential step modulo 2^32. Its low bits repeat after short periods, so the
        // colour is taken from the upper 24 bits. The same seed gives the same image again.
        seed = seed * 1103515245u + 12345u;
        const uint32_t v = seed >> 8;
        image.pixels.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                static_cast<uint8_t>((v >> 16) ^ (i & 1 ? 0xFF : 0))});
    }
    return image;
}

// Areas of 8x8 pixels; for each pixel: Y into block `area`, chroma into the
// cell of the subsampled blocks, averaged on the pair's or group's last pixel.
McuBuffer reference_mcu(const FakeImage& image, int blocks, int16_t column, int16_t row, const ColourWeights& w) {
    McuBuffer out;
    // The chroma cells below are summed in place, so they have to start at zero.
    out.blocks = {};
    const int h_areas = blocks >= 4 ? 2 : 1;
    const int v_areas = blocks == 6 ? 2 : 1;
    const int x0 = 8 * h_areas * column;
    const int y0 = 8 * v_areas * row;
    for (int q = 0; q < h_areas * v_areas; ++q) {
        // The areas run left to right, then down. In the six-block layout at column 1, row 0, x0
        // is 16 and area q = 3 starts at (24, 8).
        const int xq = x0 + 8 * (q % h_areas);
        const int yq = y0 + 8 * (q / h_areas);
        for (int y = yq; y < yq + 8; ++y) {
            for (int x = xq; x < xq + 8; ++x) {
                const Pixel p = image(i16(x), i16(y));
                const auto local = static_cast<std::size_t>(8 * (y - yq) + (x - xq));
                if (blocks == 1) {
                    out.blocks[0][local] = reference::convert_grey(p.r, p.g, p.b, w);
                    continue;
                }
                const reference::Ycc c = reference::convert_ycc(p.r, p.g, p.b, w);
                out.blocks[static_cast<std::size_t>(q)][local] = c.y;
                if (blocks == 3) {
                    out.blocks[1][local] = c.cb;
                    out.blocks[2][local] = c.cr;
                    continue;
                }
                const auto cb_block = static_cast<std::size_t>(h_areas * v_areas);
                // An 8x8 area fills a 4-wide part of the chroma block. With 2x1, area 1, local (5,
                // 2) goes to 8 * 2 + 4 + 2 = 22. With 2x2, area 3, local (5, 6) goes to 8 * (4 +
                // 3) + 4 + 2 = 62.
                const int cell = v_areas == 1 ? 8 * (y - yq) + 4 * q + (x - xq) / 2
                                              : 8 * (4 * (q / 2) + (y - yq) / 2) + 4 * (q % 2) + (x - xq) / 2;
                const auto i = static_cast<std::size_t>(cell);
                int16_t& cb = out.blocks[cb_block][i];
                int16_t& cr = out.blocks[cb_block + 1][i];
                cb = i16(cb + c.cb);
                cr = i16(cr + c.cr);
                // Absolute coordinates serve here because areas start at multiples of 8, so parity
                // is the same as within the area. For the same reason no pair or group straddles
                // two areas.
                const bool last = v_areas == 1 ? (x % 2 == 1) : (x % 2 == 1 && y % 2 == 1);
                if (last) {
                    const int shift = v_areas == 1 ? 1 : 2;
                    // Adding half the divisor before the arithmetic shift rounds halves upwards. A
                    // pair summing to -1 gives 0 >> 1 = 0, and a group summing to -7 gives -5 >> 2
                    // = -2.
                    cb = i16((cb + (1 << (shift - 1))) >> shift);
                    cr = i16((cr + (1 << (shift - 1))) >> shift);
                }
            }
        }
    }
    return out;
}

TEST(McuBuilderReference, RowBuildersEqualThePixelByPixelRules) {
    const ColourWeights w = make_colour_weights();
    const struct {
        // The sizes cover an image smaller than one MCU, some that spill one or a few pixels into
        // another MCU, and 64 x 16, which fills its MCUs exactly.
        int16_t width, height;
    } sizes[] = {{1, 1}, {17, 9}, {20, 20}, {33, 40}, {64, 16}};
    uint32_t seed = 7;
    for (const auto& size : sizes) {
        const FakeImage image = random_image(size.width, size.height, seed++);
        for (const int blocks : {1, 3, 4, 6}) {
            const int mcu_w = blocks >= 4 ? 16 : 8;
            const int mcu_h = blocks == 6 ? 16 : 8;
            // These conditions count a partly covered MCU as well: a width of 17 with 16-pixel
            // MCUs runs columns 0 and 1, the second mostly replicated.
            for (int16_t r = 0; r * mcu_h < size.height; ++r) {
                for (int16_t c = 0; c * mcu_w < size.width; ++c) {
                    McuBuffer built;
                    switch (blocks) {
                    case 1: reference::build_grey_mcu(image, w, built.blocks.data(), c, r); break;
                    case 3: reference::build_1x1_mcu(image, w, built.blocks.data(), c, r); break;
                    case 4: reference::build_2x1_mcu(image, w, built.blocks.data(), c, r); break;
                    default: reference::build_2x2_mcu(image, w, built.blocks.data(), c, r); break;
                    }
                    const McuBuffer expected = reference_mcu(image, blocks, c, r, w);
                    ASSERT_EQ(built.blocks, expected.blocks)
                        << size.width << "x" << size.height << " blocks " << blocks << " mcu " << c << "," << r;
                }
            }
        }
    }
}

TEST(ColourRow, EqualsThePerPixelConverterForEveryInput) {
    const ColourWeights w = make_colour_weights();
    std::array<Pixel, 8> pixels;
    reference::YccRow row;
    std::array<int16_t, 8> grey;
    // Walks the 2^24 RGB triples eight at a time. Within one row just the low three bits of blue
    // change.
    for (uint32_t base = 0; base < (1u << 24); base += 8) {
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t v = base + k;
            pixels[k] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        }
        reference::convert_ycc_row(pixels, w, row);
        reference::convert_grey_row(pixels, w, grey);
        for (std::size_t k = 0; k < 8; ++k) {
            const reference::Ycc c = reference::convert_ycc(pixels[k].r, pixels[k].g, pixels[k].b, w);
            ASSERT_EQ(row.y[k], c.y);
            ASSERT_EQ(row.cb[k], c.cb);
            ASSERT_EQ(row.cr[k], c.cr);
            // Grey is held against the Y of the colour converter, so the grey path must give the
            // very same luma.
            ASSERT_EQ(grey[k], c.y);
        }
    }
}

}  // namespace
}  // namespace zr

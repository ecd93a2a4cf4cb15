// Test images for the end-to-end suite: generated rasters, the bundled
// photograph, and the input files zr reads (raw RGB, sidecars, .DJP).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace zr::e2e {

// Interleaved 8-bit R, G, B, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    Bytes rgb;

    uint8_t at(int x, int y, int channel) const {
        return rgb[static_cast<std::size_t>((y * width + x) * 3 + channel)];
    }
};

// Smooth colour ramps: what a JPEG encoder reproduces well.
Image gradient(int width, int height);

// A ramp background with a few flat shapes (sharp edges, saturated colours).
Image shapes(int width, int height);

Image uniform(int width, int height, uint8_t r, uint8_t g, uint8_t b);

// The bundled 451 x 300 photograph.
Image chelsea();

// Writes the raster as a headerless .RGB/.Q0 file.
void write_raw(const fs::path& path, const Image& img);

// "%d %d %d %d" sidecar text with the two unused values 0.
void write_ipr(const fs::path& path, int width, int height);
void write_fal(const fs::path& path, int width, int height);

// Raw file name plus its .IPR sidecar: stem.RGB and stem.IPR in dir.
void write_rgb_input(const fs::path& dir, const std::string& stem, const Image& img);

// The .DJP header (common/djp_header.h) + pixels, and the header alone.
Bytes djp_bytes(const Image& img, uint16_t depth = 24);
Bytes djp_header(uint16_t width, uint16_t height, uint16_t depth = 24);

// A bottom-up 24-bit BITMAPINFOHEADER bitmap of the raster.
Bytes bmp_bytes(const Image& img);

// Rec. 601 luminance of every pixel, rounded: the reference for grey output.
std::vector<uint8_t> luminance(const Image& img);

}  // namespace zr::e2e

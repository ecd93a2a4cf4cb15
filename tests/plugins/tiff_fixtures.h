// TIFF files written through libtiff for the tests, in the layouts the
// converter must read: strips or tiles, contiguous or separate planes, any
// depth, photometric interpretation and compression.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zr::test {

struct TiffLayout {
    uint32_t width = 13;
    uint32_t height = 7;
    uint16_t photometric = 2;  // PHOTOMETRIC_RGB
    uint16_t bits = 8;
    uint16_t samples = 3;
    std::vector<uint16_t> extra_samples;  // EXTRASAMPLE_* per extra sample
    uint16_t planar = 1;                  // PLANARCONFIG_CONTIG
    uint16_t compression = 1;             // COMPRESSION_NONE
    uint16_t predictor = 1;
    uint16_t sample_format = 1;           // SAMPLEFORMAT_UINT
    uint32_t rows_per_strip = 3;
    uint32_t tile = 0;                    // tile width and length; 0 for strips
    uint16_t orientation = 1;             // ORIENTATION_TOPLEFT
    std::vector<uint16_t> colormap;       // 3 x 2^bits entries: reds, greens, blues
    uint16_t ycbcr_subsampling = 1;       // both directions, for uncompressed YCbCr
    uint16_t jpeg_quality = 0;            // with COMPRESSION_JPEG: write RGB, stored YCbCr
    bool big_endian = false;              // the file's byte order
    uint16_t fill_order = 1;              // FILLORDER_MSB2LSB
    std::vector<uint8_t> icc_profile;     // the ICC profile tag; none when empty
};

// Sample s of the pixel at column x of stored row y, in the layout's units.
using SampleFunction = std::function<uint32_t(uint32_t x, uint32_t y, uint16_t s)>;

// Writes one image. With `second_page` a different second image follows.
void write_tiff(const std::filesystem::path& path, const TiffLayout& layout,
                const SampleFunction& sample, bool second_page = false);

// The directory of `layout` with `raw` as the stored bytes of every strip or
// tile: an image of any declared size in a file of a few hundred bytes.
void write_tiff_with_raw_data(const std::filesystem::path& path, const TiffLayout& layout,
                              const std::vector<uint8_t>& raw);

}  // namespace zr::test

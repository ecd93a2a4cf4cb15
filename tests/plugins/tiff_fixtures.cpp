// The test's TIFF writer on top of libtiff's scanline, strip and tile calls.
#include "tiff_fixtures.h"

#include <tiffio.h>

#include <stdexcept>

namespace zr::test {

namespace {

// One packed row of `count` values of `bits` bits, native order for 16.
std::vector<uint8_t> pack(const std::vector<uint32_t>& values, uint16_t bits) {
    std::vector<uint8_t> out;
    if (bits == 8) {
        for (uint32_t v : values) out.push_back(static_cast<uint8_t>(v));
    } else if (bits == 16 || bits == 32) {
        for (uint32_t v : values) {
            if (bits == 16) {
                // Narrowed first, because the first two bytes of the 32-bit value would be its
                // upper half on a big-endian machine. libtiff takes samples in native order and
                // swaps them itself if the file needs it.
                const auto w = static_cast<uint16_t>(v);
                const auto* p = reinterpret_cast<const uint8_t*>(&w);
                out.insert(out.end(), p, p + 2);
            } else {
                // The word is copied as it is, so a floating-point sample has to come from the
                // sample function as its bit pattern.
                const auto* p = reinterpret_cast<const uint8_t*>(&v);
                out.insert(out.end(), p, p + 4);
            }
        }
    } else {
        // Fills each byte from its high bit down and rounds the row up to whole bytes. The 4-bit
        // values 1, 2, 3 use shifts 4, 0, 4 and give 0x12 0x30. This needs a bit count that
        // divides 8, as the shift would otherwise turn negative, and values that fit in it, as
        // larger ones would spill into their neighbours.
        out.assign((values.size() * bits + 7) / 8, 0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::size_t bit = i * bits;
            out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | (values[i] << (8 - bits - bit % 8)));
        }
    }
    return out;
}

// TIFFSetField returns 0 on failure, but the write calls return -1, which would count as true
// here; that is why their callers pass the result of a >= 0 comparison.
void check(int ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("libtiff failed: ") + what);
}

// Values of columns [x0, x0 + count) of stored row y: all samples of a pixel
// together (sample < 0) or one plane.
std::vector<uint32_t> row_values(const TiffLayout& l, const SampleFunction& sample, uint32_t x0,
                                 uint32_t count, uint32_t y, int plane) {
    std::vector<uint32_t> values;
    for (uint32_t x = x0; x < x0 + count; ++x) {
        for (uint16_t s = 0; s < l.samples; ++s) {
            if (plane >= 0 && s != plane) continue;
            // Positions outside the image become 0 without calling sample. Tiles need this: with
            // width 11 and tiles of 16, columns 11 to 15 are padding.
            values.push_back(x < l.width && y < l.height ? sample(x, y, s) : 0);
        }
    }
    return values;
}

// Uncompressed subsampled YCbCr: blocks of h x v luma samples, then Cb, Cr.
void write_subsampled(TIFF* tif, const TiffLayout& l, const SampleFunction& sample) {
    // The same factor applies across and down. With 2, a block is four luma bytes followed by one
    // Cb and one Cr, six bytes for four pixels.
    const uint32_t n = l.ycbcr_subsampling;
    // rows_per_strip must not be 0, or this loop would not advance. Blocks start anew at each
    // strip top, so strips should hold a multiple of n rows.
    for (uint32_t strip_top = 0; strip_top < l.height; strip_top += l.rows_per_strip) {
        std::vector<uint8_t> data;
        const uint32_t strip_end = std::min(strip_top + l.rows_per_strip, l.height);
        for (uint32_t by = strip_top; by < strip_end; by += n) {
            for (uint32_t bx = 0; bx < l.width; bx += n) {
                // Blocks over the right or bottom edge repeat the last column or row: with width
                // 11 and n = 2, the last block starts at column 10 and takes it twice. The limit
                // is the image, not the strip.
                const auto clamp_x = [&](uint32_t x) { return std::min(x, l.width - 1); };
                const auto clamp_y = [&](uint32_t y) { return std::min(y, l.height - 1); };
                for (uint32_t dy = 0; dy < n; ++dy) {
                    for (uint32_t dx = 0; dx < n; ++dx) {
                        data.push_back(static_cast<uint8_t>(sample(clamp_x(bx + dx), clamp_y(by + dy), 0)));
                    }
                }
                // The chroma comes from the block's top left pixel, with no averaging, so an
                // expected image has to be worked out the same way.
                data.push_back(static_cast<uint8_t>(sample(bx, by, 1)));
                data.push_back(static_cast<uint8_t>(sample(bx, by, 2)));
            }
        }
        check(TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, strip_top, 0), data.data(),
                                    static_cast<tmsize_t>(data.size())) >= 0,
              "strip");
    }
}

// The order matters. libtiff knows the predictor and JPEG tags only once the compression is set,
// and it uses the bits and samples per pixel to interpret the colour map and the extra samples.
void set_fields(TIFF* tif, const TiffLayout& l) {
    check(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width), "width");
    check(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height), "height");
    check(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits), "bits");
    check(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples), "samples");
    check(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric), "photometric");
    check(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar), "planar");
    check(TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression), "compression");
    check(TIFFSetField(tif, TIFFTAG_ORIENTATION, l.orientation), "orientation");
    check(TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.sample_format), "sample format");
    if (l.fill_order != 1) check(TIFFSetField(tif, TIFFTAG_FILLORDER, l.fill_order), "fill order");
    // The value 1 is left unset, because a file without a codec that supports prediction would
    // reject the tag and make check throw.
    if (l.predictor != 1) check(TIFFSetField(tif, TIFFTAG_PREDICTOR, l.predictor), "predictor");
    // TIFFSetField is variadic and converts nothing, so each count is cast to the width that
    // libtiff reads for its tag: 32 bits here, 16 for the extra samples.
    if (!l.icc_profile.empty()) {
        check(TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(l.icc_profile.size()), l.icc_profile.data()),
              "ICC profile");
    }
    if (!l.extra_samples.empty()) {
        check(TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(l.extra_samples.size()),
                           l.extra_samples.data()),
              "extra samples");
    }
    if (!l.colormap.empty()) {
        // The map holds all reds, then all greens, then all blues. libtiff reads 2 to the power of
        // bits entries from each pointer, so 4-bit images need 48 values, with green starting at
        // 16 and blue at 32.
        const std::size_t n = l.colormap.size() / 3;
        std::vector<uint16_t> map = l.colormap;
        check(TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n), "colormap");
    }
    if (l.photometric == PHOTOMETRIC_YCBCR && l.jpeg_quality == 0) {
        check(TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, l.ycbcr_subsampling, l.ycbcr_subsampling),
              "subsampling");
    }
    if (l.jpeg_quality != 0) {
        check(TIFFSetField(tif, TIFFTAG_JPEGQUALITY, static_cast<int>(l.jpeg_quality)), "quality");
        // In this mode libtiff accepts RGB samples and converts them itself when the photometric
        // is YCbCr, so the sample function supplies RGB for such files too.
        check(TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB), "colour mode");
    }
    // One number serves as width and length. The TIFF format wants multiples of 16.
    if (l.tile != 0) {
        check(TIFFSetField(tif, TIFFTAG_TILEWIDTH, l.tile), "tile width");
        check(TIFFSetField(tif, TIFFTAG_TILELENGTH, l.tile), "tile length");
    } else {
        check(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rows_per_strip), "rows per strip");
    }
}

// The fields come first because libtiff derives strip, tile and row sizes from them. Then one of
// three routes writes the data: blocks for subsampled YCbCr, tiles, or scanlines. Separate planes
// are written one after the other in full; contiguous data takes a single pass in which row_values
// gets -1 and keeps all samples of a pixel together.
void write_image(TIFF* tif, const TiffLayout& l, const SampleFunction& sample) {
    set_fields(tif, l);
    const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    if (l.photometric == PHOTOMETRIC_YCBCR && l.jpeg_quality == 0 && l.ycbcr_subsampling > 1) {
        write_subsampled(tif, l, sample);
    } else if (l.tile != 0) {
        for (int plane = 0; plane < planes; ++plane) {
            for (uint32_t ty = 0; ty < l.height; ty += l.tile) {
                for (uint32_t tx = 0; tx < l.width; tx += l.tile) {
                    std::vector<uint8_t> tile;
                    // Runs over the full tile even beyond the image, since TIFFWriteTile expects a
                    // whole tile. An 11 x 6 image with tiles of 16 becomes one tile of 16 rows,
                    // the last ten of them zero.
                    for (uint32_t y = ty; y < ty + l.tile; ++y) {
                        const auto row = pack(row_values(l, sample, tx, l.tile, y, planes > 1 ? plane : -1), l.bits);
                        tile.insert(tile.end(), row.begin(), row.end());
                    }
                    check(TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(plane)) >= 0, "tile");
                }
            }
        }
    } else {
        for (int plane = 0; plane < planes; ++plane) {
            // Rows go in ascending order within a plane, as compressed strips cannot be written at
            // random.
            for (uint32_t y = 0; y < l.height; ++y) {
                auto row = pack(row_values(l, sample, 0, l.width, y, planes > 1 ? plane : -1), l.bits);
                check(TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(plane)) >= 0, "scanline");
            }
        }
    }
    // Finishes the page, so that fields set afterwards belong to a new one; write_tiff relies on
    // this for its second page.
    check(TIFFWriteDirectory(tif), "directory");
}

}  // namespace

void write_tiff_with_raw_data(const std::filesystem::path& path, const TiffLayout& layout,
                              const std::vector<uint8_t>& raw) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) throw std::runtime_error("cannot create " + path.string());
    set_fields(tif, layout);
    // A writable copy, because the raw write calls take a non-const pointer.
    std::vector<uint8_t> data = raw;
    const auto size = static_cast<tmsize_t>(data.size());
    if (layout.tile != 0) {
        // Every tile, or every strip below, receives the same bytes. The raw calls bypass the
        // codec, so raw has to be in the encoded form the layout's compression announces, or
        // deliberately not.
        for (uint32_t tile = 0; tile < TIFFNumberOfTiles(tif); ++tile) {
            check(TIFFWriteRawTile(tif, tile, data.data(), size) >= 0, "raw tile");
        }
    } else {
        for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip) {
            check(TIFFWriteRawStrip(tif, strip, data.data(), size) >= 0, "raw strip");
        }
    }
    check(TIFFWriteDirectory(tif), "directory");
    TIFFClose(tif);
}

void write_tiff(const std::filesystem::path& path, const TiffLayout& layout,
                const SampleFunction& sample, bool second_page) {
    // In libtiff's mode string the b and l choose big-endian or little-endian files; b does not
    // mean binary.
    TIFF* tif = TIFFOpen(path.c_str(), layout.big_endian ? "wb" : "wl");
    if (tif == nullptr) throw std::runtime_error("cannot create " + path.string());
    write_image(tif, layout, sample);
    if (second_page) {
        TiffLayout other = layout;
        // Three columns wider and all zero, so a reader that takes the wrong page gives a
        // different size as well as different pixels.
        other.width = layout.width + 3;
        write_image(tif, other, [](uint32_t, uint32_t, uint16_t) { return 0u; });
    }
    TIFFClose(tif);
}

}  // namespace zr::test

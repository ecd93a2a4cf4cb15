// TIFF decoding in bands, with libtiff's RGBA conversion: contiguous strip
// images go scanline by scanline, so that even an image stored as one huge
// strip needs one row of memory; tiled images go one row of tiles at a time;
// separate planes and subsampled YCbCr in strips go through libtiff's RGBA
// reader one strip at a time. Rows are flipped into place here.
#include "tif/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zr {

namespace {

// libtiff reports through process-wide handlers; the last error text becomes
// the detail of the failure.
std::string& last_tiff_error() {
    static std::string text;
    return text;
}

void keep_tiff_error(const char* /*module*/, const char* format, va_list args) {
    std::array<char, 512> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    last_tiff_error() = text.data();
}

void ignore_tiff_warning(const char* /*module*/, const char* /*format*/, va_list /*args*/) {}

PlugResult tiff_failure(PlugError error, const std::string& fallback) {
    const std::string& text = last_tiff_error();
    return plug_fail(error, text.empty() ? fallback : text);
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct RgbaImage {
    TIFFRGBAImage img{};
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&img);
    }
};

// Whether the file starts like a classic or a big TIFF.
PlugResult check_magic(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return plug_fail(PlugError::open_input, path + ": " + std::strerror(errno));
    std::array<uint8_t, 4> magic{};
    if (std::fread(magic.data(), 1, magic.size(), file.get()) != magic.size()) {
        return plug_fail(PlugError::bad_magic);
    }
    const bool little = magic[0] == 'I' && magic[1] == 'I' && magic[3] == 0 &&
                        (magic[2] == 42 || magic[2] == 43);
    const bool big = magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                     (magic[3] == 42 || magic[3] == 43);
    return little || big ? PlugResult{} : plug_fail(PlugError::bad_magic);
}

// Orientations that store the bottom row first, and those that store rows
// right to left; the transposing ones are taken as their untransposed
// counterparts, as libtiff's RGBA reader does.
bool bottom_first(uint16_t orientation) {
    return orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
           orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
}

bool right_to_left(uint16_t orientation) {
    return orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
           orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
}

// libtiff's pixels carry premultiplied alpha, so white shows through as
// 255 - a.
void to_rgb(std::span<const uint32_t> rgba, bool mirrored, std::span<uint8_t> rgb) {
    const std::size_t width = rgba.size();
    for (std::size_t x = 0; x < width; ++x) {
        const uint32_t p = rgba[mirrored ? width - 1 - x : x];
        const uint32_t white = 255 - TIFFGetA(p);
        rgb[3 * x] = static_cast<uint8_t>(std::min<uint32_t>(255, TIFFGetR(p) + white));
        rgb[3 * x + 1] = static_cast<uint8_t>(std::min<uint32_t>(255, TIFFGetG(p) + white));
        rgb[3 * x + 2] = static_cast<uint8_t>(std::min<uint32_t>(255, TIFFGetB(p) + white));
    }
}

bool subsampled_ycbcr(TIFF* tif, const TIFFRGBAImage& img) {
    if (img.photometric != PHOTOMETRIC_YCBCR) return false;
    uint16_t horizontal = 1;
    uint16_t vertical = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical);
    return horizontal != 1 || vertical != 1;
}

// Delivers `rows` decoded rows of `raster` that hold stored rows from
// `first` on, in their place in the image.
PlugResult deliver_rows(const TIFFRGBAImage& img, std::span<const uint32_t> raster, uint32_t first,
                        uint32_t rows, std::vector<uint8_t>& rgb, RowSink& sink) {
    const uint32_t width = img.width;
    const bool bottom = bottom_first(img.orientation);
    const bool mirrored = right_to_left(img.orientation);
    for (uint32_t i = 0; i < rows; ++i) {
        to_rgb(raster.subspan(static_cast<std::size_t>(i) * width, width), mirrored, rgb);
        const uint32_t stored = first + i;
        const auto target = static_cast<int32_t>(bottom ? img.height - 1 - stored : stored);
        if (PlugResult r = sink.put_rows(target, 1, rgb); !r.ok()) return r;
    }
    return {};
}

PlugResult convert_by_scanline(TIFF* tif, TIFFRGBAImage& img, RowSink& sink) {
    const uint32_t width = img.width;
    const tmsize_t line_size = TIFFScanlineSize(tif);
    if (line_size <= 0) return tiff_failure(PlugError::decode, "scanline size");
    std::vector<uint8_t> line(static_cast<std::size_t>(line_size));
    std::vector<uint32_t> rgba(width);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    for (uint32_t row = 0; row < img.height; ++row) {
        if (TIFFReadScanline(tif, line.data(), row, 0) < 0) {
            return tiff_failure(PlugError::decode, "row " + std::to_string(row));
        }
        img.put.contig(&img, rgba.data(), 0, 0, width, 1, 0, 0, line.data());
        if (PlugResult r = deliver_rows(img, rgba, row, 1, rgb, sink); !r.ok()) return r;
    }
    return {};
}

// One row of tiles at a time, each tile read with TIFFReadTile and unpacked
// by libtiff's own put routine into its place in the band. (libtiff's RGBA
// reader refuses uncompressed tiles of a file that is not memory-mapped.)
PlugResult convert_by_tile(TIFF* tif, TIFFRGBAImage& img, RowSink& sink) {
    const uint32_t width = img.width;
    uint32_t tile_width = 0;
    uint32_t tile_length = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_length);
    const tmsize_t tile_size = TIFFTileSize(tif);
    if (tile_width == 0 || tile_length == 0 || tile_size <= 0) {
        return tiff_failure(PlugError::bad_header, "tile size");
    }
    // Separate planes: grey and palette images have one colour plane, the
    // others three; the plane after them is alpha (or black for CMYK).
    const bool one_colour = img.photometric == PHOTOMETRIC_MINISWHITE ||
                            img.photometric == PHOTOMETRIC_MINISBLACK ||
                            img.photometric == PHOTOMETRIC_PALETTE;
    const uint16_t colour_planes = one_colour ? 1 : 3;
    const uint16_t planes = img.isContig ? 1 : static_cast<uint16_t>(colour_planes + (img.alpha ? 1 : 0));
    const auto plane_bytes = static_cast<std::size_t>(tile_size);
    std::vector<uint8_t> tiles(plane_bytes * planes);
    const uint32_t band = std::min(tile_length, img.height);
    std::vector<uint32_t> raster(static_cast<std::size_t>(width) * band);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    for (uint32_t row = 0; row < img.height; row += tile_length) {
        const uint32_t rows = std::min(tile_length, img.height - row);
        for (uint32_t column = 0; column < width; column += tile_width) {
            for (uint16_t plane = 0; plane < planes; ++plane) {
                if (TIFFReadTile(tif, tiles.data() + plane * plane_bytes, column, row, 0, plane) < 0) {
                    return tiff_failure(PlugError::decode, "tile at " + std::to_string(column) + "," +
                                                               std::to_string(row));
                }
            }
            const uint32_t visible = std::min(tile_width, width - column);
            const auto from_skew = static_cast<int32_t>(tile_width - visible);
            const auto to_skew = static_cast<int32_t>(width - visible);
            uint32_t* target = raster.data() + column;
            if (img.isContig) {
                img.put.contig(&img, target, column, 0, visible, rows, from_skew, to_skew, tiles.data());
            } else {
                uint8_t* p0 = tiles.data();
                uint8_t* p1 = one_colour ? p0 : p0 + plane_bytes;
                uint8_t* p2 = one_colour ? p0 : p0 + 2 * plane_bytes;
                uint8_t* pa = img.alpha ? p0 + colour_planes * plane_bytes : nullptr;
                img.put.separate(&img, target, column, 0, visible, rows, from_skew, to_skew, p0, p1, p2, pa);
            }
        }
        if (PlugResult r = deliver_rows(img, raster, row, rows, rgb, sink); !r.ok()) return r;
    }
    return {};
}

// Bands follow the strips so that each is decoded once, unless a band would
// need more than this much raster memory.
constexpr uint64_t band_budget = uint64_t{32} << 20;

// Separate planes and subsampled YCbCr in strips: libtiff's RGBA reader,
// one band of rows at a time.
PlugResult convert_by_band(TIFF* tif, TIFFRGBAImage& img, RowSink& sink) {
    const uint32_t width = img.width;
    const uint32_t height = img.height;
    uint32_t band = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    band = std::clamp<uint32_t>(band, 1, height);
    const uint64_t row_bytes = uint64_t{width} * 4;
    if (band * row_bytes > band_budget) {
        // A multiple of four rows keeps every YCbCr subsampling block whole.
        band = static_cast<uint32_t>(std::max<uint64_t>(band_budget / row_bytes / 4 * 4, 4));
        band = std::min(band, height);
    }
    std::vector<uint32_t> raster(static_cast<std::size_t>(width) * band);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    // Asked for the stored orientation, libtiff neither flips nor mirrors;
    // deliver_rows does both, as for the other layouts.
    img.req_orientation = img.orientation;
    for (uint32_t first = 0; first < height; first += band) {
        const uint32_t rows = std::min(band, height - first);
        img.row_offset = static_cast<int>(first);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster.data(), width, rows)) {
            return tiff_failure(PlugError::decode, "rows from " + std::to_string(first));
        }
        if (PlugResult r = deliver_rows(img, raster, first, rows, rgb, sink); !r.ok()) return r;
    }
    return {};
}

}  // namespace

PlugResult convert_tiff_file(const std::string& path, RowSink& sink) {
    TIFFSetErrorHandler(keep_tiff_error);
    TIFFSetWarningHandler(ignore_tiff_warning);
    last_tiff_error().clear();
    if (PlugResult r = check_magic(path); !r.ok()) return r;

    // "m": read with plain file reads, so that the process does not map the
    // whole file into its memory.
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "rm"));
    if (!tif) return tiff_failure(PlugError::bad_header, "directory");
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    if (PlugResult r = check_dimensions(width, height); !r.ok()) return r;

    std::array<char, 1024> why{};
    if (!TIFFRGBAImageOK(tif.get(), why.data())) return plug_fail(PlugError::unsupported, why.data());
    RgbaImage rgba;
    if (!TIFFRGBAImageBegin(&rgba.img, tif.get(), 1, why.data())) {
        return plug_fail(PlugError::unsupported, why.data());
    }
    rgba.begun = true;
    if (PlugResult r = sink.begin(static_cast<int32_t>(width), static_cast<int32_t>(height)); !r.ok()) {
        return r;
    }
    if (TIFFIsTiled(tif.get())) return convert_by_tile(tif.get(), rgba.img, sink);
    if (rgba.img.isContig && !subsampled_ycbcr(tif.get(), rgba.img)) {
        return convert_by_scanline(tif.get(), rgba.img, sink);
    }
    return convert_by_band(tif.get(), rgba.img, sink);
}

}  // namespace zr

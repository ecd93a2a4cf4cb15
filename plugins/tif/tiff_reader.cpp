// TIFF decoding in pieces, with libtiff's RGBA conversion. Images in strips
// go scanline by scanline: uncompressed rows straight from the file, so
// that no strip is ever held whole; compressed ones through libtiff, one
// handle per plane when the planes are separate, so that each plane's
// strips are decoded once, in order. Tiled images go one row of tiles at a
// time; subsampled YCbCr in strips goes through libtiff's RGBA reader one
// band of rows at a time. Before any buffer is made, the memory the layout
// needs is added up from the directory and the file is refused when that
// exceeds the converters' bound. Rows go out as stored, to a sink that puts
// them where the orientation says, with what the plan leaves for holding a
// transposed picture.
#include "tif/tiff_reader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/oriented_sink.h"
#include "tif/tiff_file.h"
#include "tif/tiff_plan.h"
#include "tif/uncompressed_rows.h"

namespace zr {

namespace {

// A buffer sized from header values, left unwritten until decoded data
// arrives: a file that declares more than it holds never makes it resident.
template <class T>
class Unfilled {
public:
    explicit Unfilled(std::size_t size) : data_(std::make_unique_for_overwrite<T[]>(size)), size_(size) {}
    T* data() const { return data_.get(); }
    std::span<T> span() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_;
};

struct RgbaImage {
    TIFFRGBAImage img{};
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&img);
    }
};

// libtiff's pixels carry premultiplied alpha, so white shows through as
// 255 - a.
void to_rgb(std::span<const uint32_t> rgba, std::span<uint8_t> rgb) {
    for (std::size_t x = 0; x < rgba.size(); ++x) {
        const uint32_t p = rgba[x];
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

// The planes a pixel is read from: one when the samples are contiguous.
// Separate grey and palette images have one colour plane, the others
// three; then comes alpha (or black for CMYK, which libtiff's RGBA reader
// marks as alpha).
struct Planes {
    bool one_colour = false;
    uint16_t count = 1;
};

Planes planes_of(const TIFFRGBAImage& img) {
    if (img.isContig) return {};
    const bool one_colour = img.photometric == PHOTOMETRIC_MINISWHITE ||
                            img.photometric == PHOTOMETRIC_MINISBLACK ||
                            img.photometric == PHOTOMETRIC_PALETTE;
    const uint16_t colour = one_colour ? 1 : 3;
    return {one_colour, static_cast<uint16_t>(colour + (img.alpha ? 1 : 0))};
}

// Unpacks `rows` rows of `width` pixels, whose plane data starts at
// `plane[i]`, with libtiff's put routine into `target`.
void put_pixels(TIFFRGBAImage& img, const Planes& planes, const std::array<uint8_t*, 4>& plane,
                uint32_t* target, uint32_t column, uint32_t width, uint32_t rows, int32_t from_skew) {
    if (img.isContig) {
        img.put.contig(&img, target, column, 0, width, rows, from_skew, 0, plane[0]);
        return;
    }
    uint8_t* p0 = plane[0];
    uint8_t* p1 = planes.one_colour ? p0 : plane[1];
    uint8_t* p2 = planes.one_colour ? p0 : plane[2];
    uint8_t* pa = img.alpha ? plane[planes.one_colour ? 1 : 3] : nullptr;
    img.put.separate(&img, target, column, 0, width, rows, from_skew, 0, p0, p1, p2, pa);
}

// Delivers stored row `stored` of the image, given as RGB in stored order;
// the oriented sink puts it in its place.
PlugResult deliver_row(uint32_t stored, std::span<const uint8_t> rgb, RowSink& sink) {
    return sink.put_rows(static_cast<int32_t>(stored), 1, rgb);
}

PlugResult deliver_rgba_rows(const TIFFRGBAImage& img, std::span<const uint32_t> raster, uint32_t first,
                             uint32_t rows, std::vector<uint8_t>& rgb, RowSink& sink) {
    const uint32_t width = img.width;
    for (uint32_t i = 0; i < rows; ++i) {
        to_rgb(raster.subspan(static_cast<std::size_t>(i) * width, width), rgb);
        if (PlugResult r = deliver_row(first + i, rgb, sink); !r.ok()) return r;
    }
    return {};
}

// The stored size, with what the plan leaves for a transposed picture.
PlugResult begin_image(const TIFFRGBAImage& img, const MemoryPlan& plan, OrientedSink& sink) {
    sink.allow_memory(memory_left(plan));
    return sink.begin(static_cast<int32_t>(img.width), static_cast<int32_t>(img.height));
}

// The largest stored strip or tile that reading planes 0..count-1 holds,
// summed over the planes when each is read by a handle of its own.
PlugResult stored_per_plane(TIFF* tif, const TIFFRGBAImage& img, uint16_t count, bool summed,
                            uint64_t& raw) {
    const bool tiled = TIFFIsTiled(tif);
    const uint64_t decoded = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    raw = 0;
    for (uint16_t p = 0; p < count; ++p) {
        const uint32_t first = tiled ? TIFFComputeTile(tif, 0, 0, 0, p) : TIFFComputeStrip(tif, 0, p);
        const uint32_t last = tiled ? TIFFComputeTile(tif, img.width - 1, img.height - 1, 0, p)
                                    : TIFFComputeStrip(tif, img.height - 1, p);
        uint64_t largest = 0;
        if (PlugResult r = largest_stored(tif, first, last, decoded, largest); !r.ok()) return r;
        raw = summed ? plus(raw, largest) : std::max(raw, largest);
    }
    return {};
}

// Images in strips, contiguous or in separate planes, a scanline of each
// plane per row. Compressed planes are read by a libtiff handle each:
// libtiff decodes a strip only forwards, so planes that took turns on one
// handle would decode each strip again for every row.
PlugResult convert_by_scanline(const std::string& path, TIFF* tif, TIFFRGBAImage& img, OrientedSink& sink) {
    const uint32_t width = img.width;
    const Planes planes = planes_of(img);
    const uint64_t line_size = TIFFScanlineSize64(tif);
    if (line_size == 0) return tiff_failure(PlugError::decode, "scanline size");
    const bool uncompressed = UncompressedRows::applies(tif);

    MemoryPlan plan;
    plan.buffers = plus(times(line_size, planes.count), times(width, 4 + 3));
    if (!uncompressed) {
        if (PlugResult r = stored_per_plane(tif, img, planes.count, true, plan.raw); !r.ok()) return r;
        plan.handles = planes.count;
    }
    if (PlugResult r = check_plan(plan, planes.count > 1 ? "separate planes in strips" : "strips"); !r.ok()) {
        return r;
    }

    std::optional<UncompressedRows> rows;
    if (uncompressed) rows.emplace(tif, line_size);
    std::array<TiffHandle, 4> more{};
    std::array<TIFF*, 4> readers{tif};
    for (uint16_t p = 1; p < planes.count && !uncompressed; ++p) {
        more[p] = open_tiff(path);
        if (!more[p]) return tiff_failure(PlugError::bad_header, "directory");
        readers[p] = more[p].get();
    }
    if (PlugResult r = begin_image(img, plan, sink); !r.ok()) return r;
    const auto line_bytes = static_cast<std::size_t>(line_size);
    const Unfilled<uint8_t> lines(line_bytes * planes.count);
    std::array<uint8_t*, 4> plane{};
    for (uint16_t p = 0; p < planes.count; ++p) plane[p] = lines.data() + p * line_bytes;
    std::vector<uint32_t> rgba(width);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    for (uint32_t row = 0; row < img.height; ++row) {
        for (uint16_t p = 0; p < planes.count; ++p) {
            if (rows) {
                if (PlugResult r = rows->read(row, p, {plane[p], line_bytes}); !r.ok()) return r;
            } else if (TIFFReadScanline(readers[p], plane[p], row, p) < 0) {
                return tiff_failure(PlugError::decode, "row " + std::to_string(row));
            }
        }
        put_pixels(img, planes, plane, rgba.data(), 0, width, 1, 0);
        if (PlugResult r = deliver_rgba_rows(img, rgba, row, 1, rgb, sink); !r.ok()) return r;
    }
    return {};
}

// One row of tiles at a time: each tile read with TIFFReadTile, unpacked by
// libtiff's own put routine and turned into RGB at its place in the band.
// (libtiff's RGBA reader refuses uncompressed tiles of a file that is not
// memory-mapped.)
PlugResult convert_by_tile(TIFF* tif, TIFFRGBAImage& img, OrientedSink& sink) {
    const uint32_t width = img.width;
    uint32_t tile_width = 0;
    uint32_t tile_length = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_length);
    const uint64_t tile_size = TIFFTileSize64(tif);
    if (tile_width == 0 || tile_length == 0 || tile_size == 0) {
        return tiff_failure(PlugError::bad_header, "tile size");
    }
    const Planes planes = planes_of(img);
    const uint32_t band = std::min(tile_length, img.height);

    MemoryPlan plan;
    plan.buffers = plus(plus(times(tile_size, planes.count), times(times(tile_width, band), 4)),
                        times(times(width, band), 3));
    if (PlugResult r = stored_per_plane(tif, img, planes.count, false, plan.raw); !r.ok()) return r;
    if (PlugResult r = check_plan(plan, "tiles of " + std::to_string(tile_width) + " x " + std::to_string(tile_length));
        !r.ok()) {
        return r;
    }

    if (PlugResult r = begin_image(img, plan, sink); !r.ok()) return r;
    const auto plane_bytes = static_cast<std::size_t>(tile_size);
    const Unfilled<uint8_t> tiles(plane_bytes * planes.count);
    std::array<uint8_t*, 4> plane{};
    for (uint16_t p = 0; p < planes.count; ++p) plane[p] = tiles.data() + p * plane_bytes;
    const Unfilled<uint32_t> tile_raster(static_cast<std::size_t>(tile_width) * band);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    const Unfilled<uint8_t> rgb(row_bytes * band);
    for (uint32_t row = 0; row < img.height; row += tile_length) {
        const uint32_t rows = std::min(tile_length, img.height - row);
        for (uint32_t column = 0; column < width; column += tile_width) {
            for (uint16_t p = 0; p < planes.count; ++p) {
                if (TIFFReadTile(tif, plane[p], column, row, 0, p) < 0) {
                    return tiff_failure(PlugError::decode, "tile at " + std::to_string(column) + "," +
                                                               std::to_string(row));
                }
            }
            const uint32_t visible = std::min(tile_width, width - column);
            put_pixels(img, planes, plane, tile_raster.data(), column, visible, rows,
                       static_cast<int32_t>(tile_width - visible));
            for (uint32_t i = 0; i < rows; ++i) {
                to_rgb(tile_raster.span().subspan(static_cast<std::size_t>(i) * visible, visible),
                       rgb.span().subspan(i * row_bytes + std::size_t{column} * 3, std::size_t{visible} * 3));
            }
        }
        for (uint32_t i = 0; i < rows; ++i) {
            if (PlugResult r = deliver_row(row + i, rgb.span().subspan(i * row_bytes, row_bytes), sink);
                !r.ok()) {
                return r;
            }
        }
    }
    return {};
}

// Bands follow the strips so that each is decoded once, unless a band would
// need more than this much raster memory.
constexpr uint64_t band_budget = uint64_t{32} << 20;

// Subsampled YCbCr in strips: libtiff's RGBA reader, one band of rows at a
// time. It decodes a whole strip into a buffer of its own.
PlugResult convert_by_band(TIFF* tif, TIFFRGBAImage& img, OrientedSink& sink) {
    const uint32_t width = img.width;
    const uint32_t height = img.height;
    const uint64_t strip_size = TIFFStripSize64(tif);
    if (strip_size == 0) return tiff_failure(PlugError::decode, "strip size");
    uint32_t band = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    band = std::clamp<uint32_t>(band, 1, height);
    const uint64_t row_bytes = uint64_t{width} * 4;
    if (band * row_bytes > band_budget) {
        // A multiple of four rows keeps every YCbCr subsampling block whole.
        band = static_cast<uint32_t>(std::max<uint64_t>(band_budget / row_bytes / 4 * 4, 4));
        band = std::min(band, height);
    }

    const std::string what = "strips of " + std::to_string(strip_size >> 20) + " MB";
    if (strip_size > libtiff_allocation_limit) return plug_fail(PlugError::memory_bound, what);
    MemoryPlan plan;
    plan.buffers = plus(times(row_bytes, band), uint64_t{width} * 3);
    if (PlugResult r = stored_per_plane(tif, img, 1, false, plan.raw); !r.ok()) return r;
    if (PlugResult r = check_plan(plan, what); !r.ok()) return r;

    if (PlugResult r = begin_image(img, plan, sink); !r.ok()) return r;
    const Unfilled<uint32_t> raster(static_cast<std::size_t>(width) * band);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    // Asked for the stored orientation, libtiff neither flips nor mirrors;
    // the oriented sink does, as for the other layouts.
    img.req_orientation = img.orientation;
    for (uint32_t first = 0; first < height; first += band) {
        const uint32_t rows = std::min(band, height - first);
        img.row_offset = static_cast<int>(first);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster.data(), width, rows)) {
            return tiff_failure(PlugError::decode, "rows from " + std::to_string(first));
        }
        if (PlugResult r = deliver_rgba_rows(img, raster.span(), first, rows, rgb, sink); !r.ok()) return r;
    }
    return {};
}

}  // namespace

PlugResult convert_tiff_file(const std::string& path, RowSink& sink) {
    start_tiff_reading();
    if (PlugResult r = check_tiff_magic(path); !r.ok()) return r;

    const TiffHandle tif = open_tiff(path);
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
    OrientedSink oriented(sink, rgba.img.orientation);
    PlugResult result;
    if (TIFFIsTiled(tif.get())) {
        result = convert_by_tile(tif.get(), rgba.img, oriented);
    } else if (rgba.img.isContig && subsampled_ycbcr(tif.get(), rgba.img)) {
        result = convert_by_band(tif.get(), rgba.img, oriented);
    } else {
        result = convert_by_scanline(path, tif.get(), rgba.img, oriented);
    }
    return result.ok() ? oriented.finish() : result;
}

}  // namespace zr

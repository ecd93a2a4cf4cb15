// PNG decoding. Before any buffer is sized from the header, the size is
// checked against the .DJP limits, an interlaced image against the bound
// for holding it whole, and the file against the least number of bytes that
// can hold the image data. Then rows go from libpng's sample layout to RGB.
#include "png/png_reader.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/colour.h"
#include "common/exif_orientation.h"
#include "common/input_file.h"
#include "common/memory_bound.h"
#include "common/orientation.h"
#include "common/oriented_sink.h"
#include "common/samples.h"
#include "png/png_colour.h"
#include "png/png_file.h"

namespace zr {

namespace {

// An interlaced image is assembled in RGB before its first row is final:
// at most this many pixels (3 bytes each, 192 MiB), so that the converter
// stays under 256 MB. plug_interlaced_too_large names the same figure.
constexpr uint64_t interlaced_pixel_limit = uint64_t{1} << 26;

// The program, libpng, zlib and the row buffers, of the memory in force;
// the rest (less an interlaced image held whole) may hold a transposed
// picture.
constexpr uint64_t reserved = uint64_t{32} << 20;

// deflate codes 258 bytes in 2 bits at best: no file holds more than this
// many times its own size of image data.
constexpr uint64_t deflate_best_ratio = 1032;

struct PixelLayout {
    bool palette = false;
    std::size_t channels = 3;  // samples per pixel in libpng's rows
    bool sixteen = false;      // two bytes a sample, most significant first
    std::vector<std::array<uint8_t, 4>> colours;  // palette: R, G, B, alpha
    const ColourTransform* colour = nullptr;      // to sRGB, for rows as libpng gives them
};

// The file's colours to sRGB before alpha meets white, as a viewer
// composites: a palette's entries at once, other images row by row.
std::optional<ColourTransform> plan_colour(const PngFile& file, PixelLayout& layout, RowSink& sink) {
    if (file.state().colour_warning[0] != '\0') {
        sink.warn(PlugWarning::colour_ignored, file.state().colour_warning.data());
    }
    const bool alpha = layout.palette || layout.channels == 2 || layout.channels == 4;
    ColourPlan plan = make_colour_transform(png_colour_source(file),
                                            {!layout.palette && layout.channels <= 2, alpha, layout.sixteen});
    if (!plan.warning.empty()) sink.warn(PlugWarning::colour_ignored, plan.warning);
    if (plan.transform && layout.palette && !layout.colours.empty()) {
        plan.transform->apply(layout.colours.front().data(), layout.colours.size());
        plan.transform.reset();
    }
    return std::move(plan.transform);
}

uint8_t sample(const PixelLayout& layout, const uint8_t* row, std::size_t index) {
    if (!layout.sixteen) return row[index];
    return scale_to_8(uint32_t{row[2 * index]} << 8 | row[2 * index + 1], 65535);
}

// `count` pixels of `row` to RGB, pixel j at out + 3 * j * step. A palette
// index beyond the palette stops it: false, the index in `bad_index`.
bool to_rgb(const PixelLayout& layout, const uint8_t* row, std::size_t count, uint8_t* out,
            std::size_t step, unsigned& bad_index) {
    const std::size_t channels = layout.channels;
    const bool alpha = channels == 2 || channels == 4;
    for (std::size_t j = 0; j < count; ++j, out += 3 * step) {
        if (layout.palette) {
            const unsigned index = row[j];
            if (index >= layout.colours.size()) {
                bad_index = index;
                return false;
            }
            const auto& colour = layout.colours[index];
            for (std::size_t c = 0; c < 3; ++c) out[c] = over_white(colour[c], colour[3]);
            continue;
        }
        const std::size_t first = j * channels;
        const uint8_t a = alpha ? sample(layout, row, first + channels - 1) : 255;
        for (std::size_t c = 0; c < 3; ++c) {
            out[c] = over_white(sample(layout, row, channels <= 2 ? first : first + c), a);
        }
    }
    return true;
}

PlugResult libpng_failure(const PngFile& file, PlugError error) {
    if (file.png() == nullptr || file.info() == nullptr) return plug_fail(PlugError::no_memory);
    const PngReadState& state = file.state();
    if (state.ended_early) return plug_fail(PlugError::truncated);
    return plug_fail(error, state.error_text.data());
}

// The orientation of an eXIf chunk before the image data; as stored without one.
uint16_t png_orientation(const PngFile& file) {
    png_uint_32 size = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(file.png(), file.info(), &size, &exif) == 0 || exif == nullptr) {
        return orientation_as_stored;
    }
    return exif_orientation({exif, size});
}

std::string size_text(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The palette with its tRNS alphas (entries past them are opaque).
PixelLayout palette_layout(const PngFile& file) {
    PixelLayout layout;
    layout.palette = true;
    layout.channels = 1;
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(file.png(), file.info(), &entries, &count);
    png_bytep alphas = nullptr;
    int alpha_count = 0;
    png_get_tRNS(file.png(), file.info(), &alphas, &alpha_count, nullptr);
    for (int i = 0; i < count; ++i) {
        const uint8_t a = alphas != nullptr && i < alpha_count ? alphas[i] : 255;
        layout.colours.push_back({entries[i].red, entries[i].green, entries[i].blue, a});
    }
    return layout;
}

PlugResult read_plain(PngFile& file, const PixelLayout& layout, uint32_t width, uint32_t height,
                      RowSink& sink) {
    std::vector<uint8_t> row(png_get_rowbytes(file.png(), file.info()));
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        if (!file.read_row(row.data())) return libpng_failure(file, PlugError::decode);
        if (layout.colour != nullptr) layout.colour->apply(row.data(), width);
        unsigned bad = 0;
        if (!to_rgb(layout, row.data(), width, rgb.data(), 1, bad)) {
            return palette_index_failure(bad, layout.colours.size());
        }
        if (PlugResult r = sink.put_rows(static_cast<int32_t>(y), 1, rgb); !r.ok()) return r;
    }
    return {};
}

// Adam7: libpng hands over the seven passes' rows in turn; each pixel goes
// to its place in the whole image, delivered once the last pass is in.
PlugResult read_interlaced(PngFile& file, const PixelLayout& layout, uint32_t width,
                           uint32_t height, RowSink& sink) {
    std::vector<uint8_t> row(png_get_rowbytes(file.png(), file.info()));
    std::vector<uint8_t> image(static_cast<std::size_t>(width) * height * 3);
    for (int pass = 0; pass < 7; ++pass) {
        const auto columns = static_cast<std::size_t>(PNG_PASS_COLS(width, pass));
        const auto rows = static_cast<uint32_t>(PNG_PASS_ROWS(height, pass));
        if (columns == 0 || rows == 0) continue;  // libpng skips empty passes
        const auto first_column = static_cast<std::size_t>(PNG_PASS_START_COL(pass));
        const auto column_step = static_cast<std::size_t>(PNG_PASS_COL_OFFSET(pass));
        for (uint32_t i = 0; i < rows; ++i) {
            if (!file.read_row(row.data())) return libpng_failure(file, PlugError::decode);
            if (layout.colour != nullptr) layout.colour->apply(row.data(), columns);
            const auto y = static_cast<std::size_t>(PNG_PASS_START_ROW(pass)) +
                           static_cast<std::size_t>(i) * static_cast<std::size_t>(PNG_PASS_ROW_OFFSET(pass));
            uint8_t* out = &image[(y * width + first_column) * 3];
            unsigned bad = 0;
            if (!to_rgb(layout, row.data(), columns, out, column_step, bad)) {
                return palette_index_failure(bad, layout.colours.size());
            }
        }
    }
    return sink.put_rows(0, static_cast<int32_t>(height), image);
}

}  // namespace

PlugResult convert_png_file(const std::string& path, RowSink& sink) {
    std::FILE* opened = open_input_file(path);
    if (opened == nullptr) return open_input_failure(path, errno);
    PngFile file(opened);

    // The signature and the size in IHDR (which must come first), for this
    // converter's own messages; libpng checks the whole header again.
    std::array<uint8_t, 24> head{};
    const std::size_t got = std::fread(head.data(), 1, head.size(), opened);
    if (got < 8 || png_sig_cmp(head.data(), 0, 8) != 0) return plug_fail(PlugError::bad_magic);
    if (got < head.size()) return plug_fail(PlugError::truncated);
    if (std::memcmp(&head[12], "IHDR", 4) == 0) {
        const PlugResult size = check_dimensions(png_get_uint_32(&head[16]), png_get_uint_32(&head[20]));
        if (!size.ok()) return size;
    }
    struct stat status {};
    if (::fstat(::fileno(opened), &status) != 0 || std::fseek(opened, 0, SEEK_SET) != 0) {
        return plug_fail(PlugError::open_input, path + ": " + std::strerror(errno));
    }

    if (!file.start()) return libpng_failure(file, PlugError::bad_header);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
    png_get_IHDR(file.png(), file.info(), &width, &height, &bit_depth, &colour_type, &interlace,
                 nullptr, nullptr);
    const bool interlaced = interlace == PNG_INTERLACE_ADAM7;
    const uint64_t pixels = uint64_t{width} * height;
    if (interlaced && pixels > interlaced_pixel_limit) {
        return plug_fail(PlugError::too_large_interlaced, size_text(width, height));
    }
    const uint64_t stored_bits = static_cast<uint64_t>(bit_depth) * png_get_channels(file.png(), file.info());
    const uint64_t least_bytes = (pixels * stored_bits / 8 + height) / deflate_best_ratio;
    if (static_cast<uint64_t>(status.st_size) < least_bytes) {
        return plug_fail(PlugError::truncated, size_text(width, height) + " needs at least " +
                                                   std::to_string(least_bytes) + " bytes, the file has " +
                                                   std::to_string(status.st_size));
    }

    PixelLayout layout;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) layout = palette_layout(file);
    if (!file.prepare_rows(layout.palette)) return libpng_failure(file, PlugError::decode);
    layout.channels = png_get_channels(file.png(), file.info());
    layout.sixteen = png_get_bit_depth(file.png(), file.info()) == 16;
    const std::optional<ColourTransform> colour = plan_colour(file, layout, sink);
    if (colour) layout.colour = &*colour;

    OrientedSink oriented(sink, png_orientation(file));
    const uint64_t image = interlaced ? pixels * 3 : 0;
    const uint64_t bound = memory_in_force();
    oriented.allow_memory(bound > reserved + image ? bound - reserved - image : 0);
    if (PlugResult r = oriented.begin(static_cast<int32_t>(width), static_cast<int32_t>(height)); !r.ok()) {
        return r;
    }
    const PlugResult read = interlaced ? read_interlaced(file, layout, width, height, oriented)
                                       : read_plain(file, layout, width, height, oriented);
    return read.ok() ? oriented.finish() : read;
}

}  // namespace zr

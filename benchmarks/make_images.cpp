// Test images for the cjpeg comparison, the same bytes on every run:
//   detailed W H OUT PHOTO...  photographs at their own scale, each mirror-tiled over
//                              1000 x 1000 cells, cycling through the photographs
//   smooth W H OUT PHOTO       one photograph enlarged bilinearly to W x H
// Each photograph is a raw .rgb with its .ipr sidecar. Writes OUT.RGB and OUT.IPR for
// zr and OUT.ppm (binary PPM) for cjpeg, a row at a time so that memory stays small.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/names.h"

namespace {

// Cells of detail, large enough to hold a few mirror copies of every photograph.
constexpr int montage_cell = 1000;
constexpr int max_side = 32767;

struct Photo {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// The sidecar's extension follows the raster's case: photo.rgb -> photo.ipr, X.RGB -> X.IPR.
std::string sidecar_name(const std::string& raster) {
    const std::string_view extension = zr::from_last_dot(raster);
    const bool upper = extension.size() > 1 && extension[1] == 'R';
    return zr::with_extension(raster, upper ? ".IPR" : ".ipr");
}

Photo read_photo(const std::string& path) {
    Photo photo;
    std::ifstream sidecar(sidecar_name(path));
    if (!(sidecar >> photo.width >> photo.height) || photo.width < 1 || photo.height < 1) {
        throw std::runtime_error("no size in " + sidecar_name(path));
    }
    const auto bytes = static_cast<std::size_t>(photo.width) * static_cast<std::size_t>(photo.height) * 3;
    photo.rgb.resize(bytes);
    std::ifstream raster(path, std::ios::binary);
    raster.read(reinterpret_cast<char*>(photo.rgb.data()), static_cast<std::streamsize>(bytes));
    if (static_cast<std::size_t>(raster.gcount()) != bytes) throw std::runtime_error(path + " is shorter than its size");
    return photo;
}

// Reflects an unbounded coordinate into 0..n-1 (0 1 .. n-1 n-1 .. 1 0 0 1 ..), so that
// tiles meet without a seam.
int mirror(int v, int n) {
    const int m = v % (2 * n);
    return m < n ? m : 2 * n - 1 - m;
}

void detailed_row(const std::vector<Photo>& photos, int y, std::vector<uint8_t>& row) {
    const int width = static_cast<int>(row.size() / 3);
    const int cell_row = y / montage_cell;
    const int local_y = y % montage_cell;
    for (int x = 0; x < width; ++x) {
        // Shifting the cycle by two per cell row keeps neighbours different both ways.
        const auto index = static_cast<std::size_t>(x / montage_cell + 2 * cell_row) % photos.size();
        const Photo& photo = photos[index];
        const int sx = mirror(x % montage_cell, photo.width);
        const int sy = mirror(local_y, photo.height);
        const auto from = (static_cast<std::size_t>(sy) * static_cast<std::size_t>(photo.width) + static_cast<std::size_t>(sx)) * 3;
        const auto to = static_cast<std::size_t>(x) * 3;
        for (std::size_t c = 0; c < 3; ++c) row[to + c] = photo.rgb[from + c];
    }
}

// Source position of a destination pixel's centre in 1/256 pixel, clamped to the source.
struct Tap {
    int low;
    int high;
    int fraction;  // 0..255, the weight of `high`
};

std::vector<Tap> bilinear_taps(int source, int destination) {
    std::vector<Tap> taps(static_cast<std::size_t>(destination));
    for (int d = 0; d < destination; ++d) {
        // Centre of d in source pixels is ((2d + 1) * source / destination - 1) / 2.
        const int64_t numerator = (2 * static_cast<int64_t>(d) + 1) * source - destination;
        int64_t position = numerator <= 0 ? 0 : numerator * 256 / (2 * static_cast<int64_t>(destination));
        position = std::min<int64_t>(position, static_cast<int64_t>(source - 1) * 256);
        const int low = static_cast<int>(position / 256);
        taps[static_cast<std::size_t>(d)] = {low, std::min(low + 1, source - 1), static_cast<int>(position % 256)};
    }
    return taps;
}

void smooth_row(const Photo& photo, const std::vector<Tap>& columns, const Tap& line, std::vector<uint8_t>& row) {
    const auto at = [&](int x, int y, std::size_t c) {
        return static_cast<int>(photo.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(photo.width) + static_cast<std::size_t>(x)) * 3 + c]);
    };
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const Tap& col = columns[x];
        const int wx1 = col.fraction;
        const int wx0 = 256 - wx1;
        const int wy1 = line.fraction;
        const int wy0 = 256 - wy1;
        for (std::size_t c = 0; c < 3; ++c) {
            const int top = wx0 * at(col.low, line.low, c) + wx1 * at(col.high, line.low, c);
            const int bottom = wx0 * at(col.low, line.high, c) + wx1 * at(col.high, line.high, c);
            row[x * 3 + c] = static_cast<uint8_t>((wy0 * top + wy1 * bottom + 32768) >> 16);
        }
    }
}

struct Outputs {
    std::ofstream raw;
    std::ofstream ppm;
};

Outputs open_outputs(const std::string& base, int width, int height) {
    std::ofstream sidecar(base + ".IPR");
    sidecar << width << ' ' << height << " 0 0\n";
    if (!sidecar.flush()) throw std::runtime_error("cannot write " + base + ".IPR");
    Outputs out{std::ofstream(base + ".RGB", std::ios::binary), std::ofstream(base + ".ppm", std::ios::binary)};
    out.ppm << "P6\n" << width << ' ' << height << "\n255\n";
    if (!out.raw || !out.ppm) throw std::runtime_error("cannot create " + base + ".RGB or .ppm");
    return out;
}

void write_row(Outputs& out, const std::vector<uint8_t>& row) {
    const auto* bytes = reinterpret_cast<const char*>(row.data());
    const auto size = static_cast<std::streamsize>(row.size());
    out.raw.write(bytes, size);
    out.ppm.write(bytes, size);
}

void close_outputs(Outputs& out, const std::string& base) {
    out.raw.close();
    out.ppm.close();
    if (!out.raw || !out.ppm) throw std::runtime_error("cannot write " + base + ".RGB or .ppm");
}

int parse_side(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 1 || value > max_side) {
        throw std::runtime_error(std::string("not a size in 1..32767: ") + text);
    }
    return static_cast<int>(value);
}

int run(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: " << argv[0] << " detailed|smooth WIDTH HEIGHT OUT PHOTO.rgb...\n";
        return 2;
    }
    const std::string kind = argv[1];
    const int width = parse_side(argv[2]);
    const int height = parse_side(argv[3]);
    const std::string base = argv[4];
    std::vector<Photo> photos;
    for (int i = 5; i < argc; ++i) photos.push_back(read_photo(argv[i]));
    if (kind != "detailed" && !(kind == "smooth" && photos.size() == 1)) {
        throw std::runtime_error("unknown kind " + kind + " (smooth takes one photograph)");
    }

    Outputs out = open_outputs(base, width, height);
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * 3);
    const std::vector<Tap> columns = kind == "smooth" ? bilinear_taps(photos[0].width, width) : std::vector<Tap>{};
    const std::vector<Tap> lines = kind == "smooth" ? bilinear_taps(photos[0].height, height) : std::vector<Tap>{};
    for (int y = 0; y < height; ++y) {
        if (kind == "smooth") {
            smooth_row(photos[0], columns, lines[static_cast<std::size_t>(y)], row);
        } else {
            detailed_row(photos, y, row);
        }
        write_row(out, row);
    }
    close_outputs(out, base);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << '\n';
        return 1;
    }
}

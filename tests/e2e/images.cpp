// Generated rasters, the bundled photograph and zr's input file formats.
#include "images.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/djp_header.h"

namespace zr::e2e {

namespace {

// Rounds first, then clamps, because a bare cast would wrap: 260.0 becomes 255, not 4. The bounds
// are long to match the result of lround, as std::clamp needs one type.
uint8_t to_byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// There is no range check: callers keep x and y inside the raster, and blank must already have
// given rgb its full size.
void put(Image& img, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    const auto i = static_cast<std::size_t>((y * img.width + x) * 3);
    img.rgb[i] = r;
    img.rgb[i + 1] = g;
    img.rgb[i + 2] = b;
}

Image blank(int width, int height) {
    Image img;
    img.width = width;
    img.height = height;
    img.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    return img;
}

}  // namespace

// The ramps run over width - 1 and height - 1, so the last column and row reach exactly 1: the
// corners are (40, 30, 200) and (220, 220, 80). A side of 1 uses step 0 instead of dividing by
// zero.
Image gradient(int width, int height) {
    Image img = blank(width, height);
    const double sx = width > 1 ? 1.0 / (width - 1) : 0.0;
    const double sy = height > 1 ? 1.0 / (height - 1) : 0.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = x * sx;
            const double v = y * sy;
            put(img, x, y, to_byte(40 + 180 * u), to_byte(30 + 190 * v), to_byte(200 - 120 * (u + v) / 2));
        }
    }
    return img;
}

// The later shape wins where they overlap: red rectangle, blue disc, then the near-white block. At
// 200 x 101 the rectangle covers x 25 to 65 and y 12 to 49, and the disc has radius 25 around
// (100, 50).
Image shapes(int width, int height) {
    Image img = gradient(width, height);
    const int cx = width / 2;
    const int cy = height / 2;
    const int radius = std::min(width, height) / 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x >= width / 8 && x < width / 3 && y >= height / 8 && y < height / 2) put(img, x, y, 230, 20, 30);
            const int dx = x - cx;
            const int dy = y - cy;
            if (dx * dx + dy * dy <= radius * radius) put(img, x, y, 20, 40, 220);
            if (y >= height * 3 / 4 && x >= width / 2) put(img, x, y, 250, 250, 250);
        }
    }
    return img;
}

Image uniform(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    Image img = blank(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put(img, x, y, r, g, b);
    return img;
}

Image chelsea() {
    Image img;
    img.width = 451;
    img.height = 300;
    img.rgb = read_file(samples_dir() / "CHELSEA.RGB");
    // A raw file carries no dimensions, so its length, 405900 bytes, is the only check; a shorter
    // one would let at() read past the end.
    if (img.rgb.size() != 451u * 300u * 3u) throw std::runtime_error("CHELSEA.RGB has an unexpected size");
    return img;
}

void write_raw(const fs::path& path, const Image& img) { write_file(path, img.rgb); }

void write_ipr(const fs::path& path, int width, int height) {
    write_text(path, std::to_string(width) + " " + std::to_string(height) + " 0 0\n");
}

void write_fal(const fs::path& path, int width, int height) {
    write_text(path, "F_ALL(V1.00)\n" + std::to_string(width) + " " + std::to_string(height) + " 0 0\n");
}

void write_rgb_input(const fs::path& dir, const std::string& stem, const Image& img) {
    write_raw(dir / (stem + ".RGB"), img);
    write_ipr(dir / (stem + ".IPR"), img.width, img.height);
}

Bytes djp_header(uint16_t width, uint16_t height, uint16_t depth) {
    // The zr:: is needed: the plain name would find this function itself in zr::e2e.
    const DjpHeader header = zr::djp_header(width, height, depth);
    return Bytes(header.begin(), header.end());
}

// The depth goes into the header only; the pixels are 3 bytes each whatever it says. Width and
// height must fit 16 bits.
Bytes djp_bytes(const Image& img, uint16_t depth) {
    const Bytes header = djp_header(static_cast<uint16_t>(img.width), static_cast<uint16_t>(img.height), depth);
    Bytes b(header.size() + img.rgb.size());
    // The inner copy returns the position after the header, where the outer one places the pixels.
    std::copy(img.rgb.begin(), img.rgb.end(), std::copy(header.begin(), header.end(), b.begin()));
    return b;
}

Bytes bmp_bytes(const Image& img) {
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16, width 4 needs
    // 12 and gets no padding.
    const auto stride = static_cast<uint32_t>((img.width * 3 + 3) / 4 * 4);
    const uint32_t pixels = stride * static_cast<uint32_t>(img.height);
    Bytes b;
    auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    b.push_back('B');
    b.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
    // pixels.
    put(54 + pixels, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(static_cast<uint32_t>(img.width), 4);
    put(static_cast<uint32_t>(img.height), 4);
    put(1, 2);
    put(24, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);  // no compression, sizes and palette counts left open
    // A positive height means that the bottom row comes first; each pixel is stored as B, G, R.
    for (int y = img.height - 1; y >= 0; --y) {
        for (int x = 0; x < img.width; ++x)
            for (int ch = 2; ch >= 0; --ch) b.push_back(img.at(x, y, ch));
        b.resize(b.size() + stride - static_cast<uint32_t>(img.width * 3), 0);
    }
    return b;
}

// The weights add up to 1, so grey keeps its value; (230, 20, 30) gives 83.93 and is stored as 84.
std::vector<uint8_t> luminance(const Image& img) {
    std::vector<uint8_t> y(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = to_byte(0.299 * img.rgb[3 * i] + 0.587 * img.rgb[3 * i + 1] + 0.114 * img.rgb[3 * i + 2]);
    }
    return y;
}

}  // namespace zr::e2e

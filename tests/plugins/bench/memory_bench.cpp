// Memory benchmark of the converter programs: makes large BMP, TIFF, PNG
// and netpbm files (20000 x 20000 unless a size is given) in several
// layouts, converts each with the built program and prints its peak
// resident memory and time. The converters hold a band of rows, never the
// image, so the peak must stay at a few tens of megabytes whatever the
// height; an interlaced PNG is held whole, up to its bound of 8192 x 8192, and
// nothing may pass 256 MB.
//   zr_plugin_memory_bench [size [scratch directory]]
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;

// A slow gradient that steps every 7 columns and every 5 rows and wraps at 256, with the channels
// 40 apart. For example, value(13, 10, 1) is 1 + 2 + 40 = 43. The writers share it, so the inputs
// differ in format rather than in picture.
uint8_t value(uint32_t x, uint32_t y, uint32_t c) { return static_cast<uint8_t>((x / 7 + y / 5 + c * 40) & 0xFF); }

// Zero for rows_per_strip means libtiff's default strip size, and zero for tile means strips. The
// separate layout is tested first, so tile has no effect there.
void write_tiff(const fs::path& path, uint32_t size, uint16_t compression, uint32_t rows_per_strip, uint32_t tile,
                uint16_t planar = PLANARCONFIG_CONTIG) {
    // The 8 in the mode asks for BigTIFF with its 64-bit offsets. Classic TIFF ends at 4 GiB,
    // which an uncompressed picture of 40000 x 40000 x 3 bytes would pass.
    TIFF* tif = TIFFOpen(path.c_str(), "w8");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, size);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, size);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // Wide enough for interleaved RGB. The separate layout uses just the first `size` bytes, one
    // sample a pixel.
    std::vector<uint8_t> row(static_cast<std::size_t>(size) * 3);
    if (planar == PLANARCONFIG_SEPARATE) {
        // The default strip size is worked out from the scanline size, so the width, sample and
        // planar tags have to be set before this.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip == 0 ? TIFFDefaultStripSize(tif, 0) : rows_per_strip);
        // One whole plane is written before the next, which keeps the rows of each strip in
        // sequence as the compressors need them.
        for (uint16_t c = 0; c < 3; ++c) {
            for (uint32_t y = 0; y < size; ++y) {
                for (uint32_t x = 0; x < size; ++x) row[x] = value(x, y, c);
                TIFFWriteScanline(tif, row.data(), y, c);
            }
        }
    } else if (tile == 0) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip == 0 ? TIFFDefaultStripSize(tif, 0) : rows_per_strip);
        for (uint32_t y = 0; y < size; ++y) {
            for (uint32_t x = 0; x < size; ++x) {
                for (uint32_t c = 0; c < 3; ++c) row[3 * x + c] = value(x, y, c);
            }
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
    } else {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
        // TIFFTileSize depends on the tile tags, so they are set first.
        std::vector<uint8_t> buffer(static_cast<std::size_t>(TIFFTileSize(tif)));
        // Tiles at the right and bottom edges are written at full size. With 20000 pixels and
        // 256-pixel tiles the 79th starts at 19968 and has 32 columns inside the image; the rest
        // is padding that readers ignore.
        for (uint32_t ty = 0; ty < size; ty += tile) {
            for (uint32_t tx = 0; tx < size; tx += tile) {
                for (uint32_t y = 0; y < tile; ++y) {
                    for (uint32_t x = 0; x < tile; ++x) {
                        for (uint32_t c = 0; c < 3; ++c) buffer[(y * tile + x) * 3 + c] = value(tx + x, ty + y, c);
                    }
                }
                TIFFWriteTile(tif, buffer.data(), tx, ty, 0, 0);
            }
        }
    }
    // Closing writes out the last buffered strip or tile and the directory; without it the file
    // cannot be read.
    TIFFClose(tif);
}

// Little-endian, as BMP stores its fields: 0x01020304 is appended as 04 03 02 01.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Same byte order as put32; bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> bmp_header(uint32_t size, uint16_t bits, uint32_t compression, uint32_t colours) {
    std::vector<uint8_t> h{'B', 'M'};
    put32(h, 0);
    put32(h, 0);
    // Offset of the pixel data: file header, info header, then four bytes a palette entry. With
    // 256 colours that is 14 + 40 + 1024 = 1078, and the bytes appended here must add up to it.
    put32(h, 14 + 40 + 4 * colours);
    put32(h, 40);
    put32(h, size);
    // A positive height means rows are stored bottom-up, so the row the writers produce first is
    // the bottom of the picture.
    put32(h, size);
    put16(h, 1);
    put16(h, bits);
    put32(h, compression);
    for (int i = 0; i < 3; ++i) put32(h, 0);
    put32(h, colours);
    put32(h, 0);
    // Multiplying by 0x010101 puts i into blue, green and red and leaves the fourth byte zero,
    // which makes a grey ramp.
    for (uint32_t i = 0; i < colours; ++i) put32(h, i * 0x010101u);
    return h;
}

void write_bmp24(const fs::path& path, uint32_t size) {
    std::ofstream out(path, std::ios::binary);
    const auto header = bmp_header(size, 24, 0, 0);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    // BMP rows are padded to a multiple of four bytes: five pixels take 15 bytes, and (15 + 3) / 4
    // * 4 is 16. The padding is zeroed once here and the loop below never touches it.
    std::vector<char> row((static_cast<std::size_t>(size) * 3 + 3) / 4 * 4, 0);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            for (uint32_t c = 0; c < 3; ++c) row[3 * x + c] = static_cast<char>(value(x, y, c));
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

void write_bmp_rle8(const fs::path& path, uint32_t size) {
    std::ofstream out(path, std::ios::binary);
    // Eight bits with compression 1 is RLE8, and its pixels are indexes into the 256-entry
    // palette.
    const auto header = bmp_header(size, 8, 1, 256);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::vector<char> row;
    for (uint32_t y = 0; y < size; ++y) {
        row.clear();
        // Runs of 7 match the column step of value(), so one index holds for the whole run. At
        // 20000 columns, 2857 full runs leave a last run of one pixel.
        for (uint32_t x = 0; x < size; x += 7) {
            const uint32_t run = std::min<uint32_t>(7, size - x);
            row.push_back(static_cast<char>(run));
            row.push_back(static_cast<char>(value(x, y, 0)));
        }
        row.push_back(0);
        // A zero count starts an escape: 0 0 ends a line and 0 1 ends the bitmap, so the final row
        // gets the second form.
        row.push_back(y + 1 == size ? 1 : 0);
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

// One row of a size x size PNG image of `channels` samples of `depth` bits.
void fill_png_row(uint8_t* row, uint32_t size, uint32_t y, uint32_t channels, int depth) {
    for (uint32_t x = 0; x < size; ++x) {
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t v = value(x, y, c);
            // PNG stores 16-bit samples high byte first. The low byte follows x, so it changes
            // from pixel to pixel, unlike the high byte.
            if (depth == 16) {
                row[(x * channels + c) * 2] = v;
                row[(x * channels + c) * 2 + 1] = static_cast<uint8_t>(x);
            } else {
                row[x * channels + c] = v;
            }
        }
    }
}

// libpng's errors end the benchmark; the function holds no C++ object
// across its setjmp.
void write_png_image(std::FILE* file, uint32_t size, int colour_type, int depth, bool interlaced, uint8_t* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error handler was passed in, so libpng's default prints the message and jumps back here
    // with a nonzero value. The jump target has to be set before the calls below, any of which may
    // fail.
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_init_io(png, file);
    // Level 1 is zlib's fastest setting, which matters for inputs of this size.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, size, size, depth, colour_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const uint32_t channels = png_get_channels(png, info);
    // Returns 7 for Adam7 and 1 otherwise. In each pass libpng is given the full-width rows of the
    // whole image and picks out the pixels of that pass itself.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < size; ++y) {
            fill_png_row(row, size, y, channels, depth);
            png_write_row(png, row);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

void write_png(const fs::path& path, uint32_t size, int colour_type, int depth, bool interlaced) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    // Eight bytes a pixel fits the widest format used here, four channels of 16 bits. The buffer
    // lives in this function because libpng's error jump lands in the callee, so no destructor is
    // skipped.
    std::vector<uint8_t> row(static_cast<std::size_t>(size) * 8);
    write_png_image(file, size, colour_type, depth, interlaced, row.data());
    std::fclose(file);
}

// Binary netpbm: the header, then `depth` samples a pixel of one byte, or
// of two when maxval is above 255.
void write_netpbm(const fs::path& path, uint32_t size, const std::string& header, uint32_t depth, uint32_t maxval) {
    // The header is written as given, so its size, depth and maxval must agree with the arguments;
    // nothing here checks them against each other.
    std::ofstream out(path, std::ios::binary);
    out << header;
    const std::size_t bytes = maxval > 255 ? 2 : 1;
    std::vector<char> row(static_cast<std::size_t>(size) * depth * bytes);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            for (uint32_t c = 0; c < depth; ++c) {
                const std::size_t at = (static_cast<std::size_t>(x) * depth + c) * bytes;
                row[at] = static_cast<char>(value(x, y, c));
                // Two-byte netpbm samples are big-endian, so value() is the high byte and x
                // supplies the low one.
                if (bytes == 2) row[at + 1] = static_cast<char>(x);
            }
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

void write_ascii_ppm(const fs::path& path, uint32_t size) {
    std::ofstream out(path, std::ios::binary);
    out << "P3\n" << size << " " << size << "\n255\n";
    std::string line;
    for (uint32_t y = 0; y < size; ++y) {
        // clear() keeps the capacity, so the string grows to one row of text and is reused. At
        // 20000 columns a row is at most 20000 * 3 * 4 = 240000 characters, plus the newline.
        line.clear();
        for (uint32_t x = 0; x < size; ++x) {
            for (uint32_t c = 0; c < 3; ++c) {
                line += std::to_string(value(x, y, c));
                line += ' ';
            }
        }
        line += '\n';
        out << line;
    }
}

struct Run {
    int exit_code;
    long peak_kib;
    double seconds;
};

Run convert(const std::string& exe, const fs::path& input, const fs::path& output) {
    zr::test::RunOptions opts;
    opts.argv0 = "";
    opts.timeout_seconds = 3600;  // the largest text files take minutes
    // A monotonic clock, so a change of the system time cannot distort the result. The span covers
    // the whole run of the program, including its start, but not the making of the input.
    const auto start = std::chrono::steady_clock::now();
    const zr::test::RunResult r = zr::test::run_program(exe, {"DJ505JC", input.string(), output.string()}, opts);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The converter's captured output goes to stderr, which leaves stdout to the result table.
    std::fputs(r.out.c_str(), stderr);
    return {r.exit_code, r.peak_rss_kib, took.count()};
}

}  // namespace

// Each case goes through the same steps: make the input, convert it, print one line, delete both
// files. Exit codes and peaks are reported in the table and do not alter the return value of this
// program.
int main(int argc, char** argv) {
    const uint32_t size = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 20000;
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "zr_plugin_bench";
    fs::create_directories(dir);
    struct Case {
        const char* name;
        const char* exe;
        // The closures capture `size` by reference, which holds because the cases do not outlive
        // main.
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"TIFF LZW, default strips", TIF_PLUG_EXE, [&](const fs::path& p) { write_tiff(p, size, COMPRESSION_LZW, 0, 0); }},
        {"TIFF Deflate, one strip", TIF_PLUG_EXE, [&](const fs::path& p) { write_tiff(p, size, COMPRESSION_ADOBE_DEFLATE, size, 0); }},
        {"TIFF uncompressed, one strip", TIF_PLUG_EXE, [&](const fs::path& p) { write_tiff(p, size, COMPRESSION_NONE, size, 0); }},
        {"TIFF LZW, 256 x 256 tiles", TIF_PLUG_EXE, [&](const fs::path& p) { write_tiff(p, size, COMPRESSION_LZW, 0, 256); }},
        {"TIFF LZW, separate, default strips", TIF_PLUG_EXE,
         [&](const fs::path& p) { write_tiff(p, size, COMPRESSION_LZW, 0, 0, PLANARCONFIG_SEPARATE); }},
        {"TIFF LZW, separate, one strip each", TIF_PLUG_EXE,
         [&](const fs::path& p) { write_tiff(p, size, COMPRESSION_LZW, size, 0, PLANARCONFIG_SEPARATE); }},
        {"TIFF uncompressed, separate, one strip each", TIF_PLUG_EXE,
         [&](const fs::path& p) { write_tiff(p, size, COMPRESSION_NONE, size, 0, PLANARCONFIG_SEPARATE); }},
        {"BMP 24 bits, bottom-up", BMP_PLUG_EXE, [&](const fs::path& p) { write_bmp24(p, size); }},
        {"BMP RLE8", BMP_PLUG_EXE, [&](const fs::path& p) { write_bmp_rle8(p, size); }},
        {"PNG RGB 8 bits", PNG_PLUG_EXE, [&](const fs::path& p) { write_png(p, size, PNG_COLOR_TYPE_RGB, 8, false); }},
        {"PNG RGBA 16 bits", PNG_PLUG_EXE,
         [&](const fs::path& p) { write_png(p, size, PNG_COLOR_TYPE_RGB_ALPHA, 16, false); }},
        {"PNG interlaced, 8192 x 8192 at most", PNG_PLUG_EXE,
         [&](const fs::path& p) { write_png(p, std::min<uint32_t>(size, 8192), PNG_COLOR_TYPE_RGB, 8, true); }},
        {"PPM binary, maxval 255", PNM_PLUG_EXE, [&](const fs::path& p) {
             // The numbers in this text repeat the depth and maxval passed after it; three
             // one-byte samples a pixel follow.
             write_netpbm(p, size, "P6\n" + std::to_string(size) + " " + std::to_string(size) + "\n255\n", 3, 255);
         }},
        {"PPM ASCII, maxval 255", PNM_PLUG_EXE, [&](const fs::path& p) { write_ascii_ppm(p, size); }},
        {"PAM RGB_ALPHA, maxval 65535", PNM_PLUG_EXE, [&](const fs::path& p) {
             // Four two-byte samples make 8 bytes a pixel, so the default size gives a file of
             // about 3.2 GB.
             write_netpbm(p, size,
                          "P7\nWIDTH " + std::to_string(size) + "\nHEIGHT " + std::to_string(size) +
                              "\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                          4, 65535);
         }},
    };
    std::printf("%u x %u pixels\n%-44s %10s %10s %6s\n", size, size, "input", "peak MiB", "seconds", "exit");
    for (const Case& c : cases) {
        // The cases share these two names and delete the files at the end of their turn, so the
        // disk holds one input and one output at a time.
        const fs::path input = dir / "input";
        const fs::path output = dir / "OUT.DJP";
        // Made in a child of its own: a child's peak memory counts the
        // parent's pages from before its exec, so the parent stays small.
        zr::test::run_forked([&] { c.make(input); });
        const Run r = convert(c.exe, input, output);
        // The peak is kept in KiB, hence the division by 1024 for the MiB column.
        std::printf("%-44s %10.1f %10.2f %6d\n", c.name, static_cast<double>(r.peak_kib) / 1024.0, r.seconds, r.exit_code);
        // A case can take minutes, and stdout is buffered when redirected, so flushing shows each
        // line as soon as it is ready.
        std::fflush(stdout);
        fs::remove(input);
        fs::remove(output);
    }
    // fs::remove does not descend into a directory and takes it away only when it is empty, which
    // is why the files are deleted in the loop.
    fs::remove(dir);
    return 0;
}

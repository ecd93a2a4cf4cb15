// TIF_PLUG.EXE and BMP_PLUG.EXE on files that declare a huge image (30000 x
// 30000 mostly) and hold a few bytes of it: each runs as a child under an address-space
// limit, must end cleanly (refused with the message its fault calls for and
// no .DJP file left) and must keep its peak resident memory under the
// converters' bound of 256 MB. TIF_PLUG.EXE and PNG_PLUG.EXE turn a picture
// larger than the bound within it.
#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>

#include <zlib.h>

#include <array>
#include <fstream>
#include <functional>
#include <string>

#include "bmp_fixtures.h"
#include "plugin_messages.h"
#include "png_fixtures.h"
#include "support.h"
#include "tiff_fixtures.h"

namespace zr::test {
namespace {

namespace fs = std::filesystem;

constexpr long memory_bound_kib = 256 * 1024;

// Far above the bound, which the converters keep by themselves (a release
// build also limits its own address space to it): this limit only keeps a
// converter that breaks the bound from taking the machine's memory.
constexpr uint64_t address_space_limit = uint64_t{4} << 30;

constexpr uint32_t huge = 30000;
// The start of a deflate stream, cut short.
const Bytes few_bytes{0x78, 0x9C, 0xED, 0xC1, 0x31, 0x01, 0x00, 0x00, 0x00, 0xC2, 0xA0, 0xF5, 0x4F, 0xED, 0x61, 0x0D};

TiffLayout huge_tiff() {
    TiffLayout l;
    l.width = huge;
    l.height = huge;
    l.compression = COMPRESSION_ADOBE_DEFLATE;
    l.rows_per_strip = huge;
    return l;
}

struct HostileFile {
    const char* name;
    bool tiff;
    std::function<void(const fs::path&)> make;
    const char* message;  // the message the converter must give
};

void PrintTo(const HostileFile& f, std::ostream* os) { *os << f.name; }

std::vector<HostileFile> hostile_files() {
    return {
        {"tiff_one_tile_of_30016_square", true,
         [](const fs::path& p) {
             TiffLayout l = huge_tiff();
             l.tile = 30016;
             write_tiff_with_raw_data(p, l, few_bytes);
         },
         msg::plug_memory_bound},
        {"tiff_separate_planes_one_strip_each", true,
         [](const fs::path& p) {
             TiffLayout l = huge_tiff();
             l.planar = PLANARCONFIG_SEPARATE;
             write_tiff_with_raw_data(p, l, few_bytes);
         },
         msg::plug_decode},
        {"tiff_one_strip", true, [](const fs::path& p) { write_tiff_with_raw_data(p, huge_tiff(), few_bytes); },
         msg::plug_decode},
        // A progressive JPEG strip of 16000 x 16000: libjpeg would hold all
        // its coefficients.
        {"tiff_progressive_jpeg_strip", true,
         [](const fs::path& p) { fs::copy_file(fs::path(FUZZ_CORPUS_DIR) / "tiff/progressive_jpeg_16000.tif", p); },
         msg::plug_memory_bound},
        {"bmp_24_bits", false,
         [](const fs::path& p) {
             Bytes file = make_bmp(BmpLayout{}, 2, 2, {0, 0, 0, 0});
             put_le32(file, bmp_width_at, huge);
             put_le32(file, bmp_height_at, huge);
             write_file(p, file);
         },
         msg::plug_truncated},
        {"bmp_rle8", false,
         [](const fs::path& p) {
             BmpLayout l;
             l.bit_count = 8;
             l.compression = 1;
             l.palette.assign(256, Rgb{1, 2, 3});
             write_file(p, make_bmp_with_data(l, huge, huge, {255, 7, 255, 7, 0, 0, 255, 7}));
         },
         msg::plug_truncated},
    };
}

class HostileHeaders : public testing::TestWithParam<HostileFile> {};

TEST_P(HostileHeaders, AreRefusedWithinTheMemoryBound) {
    const HostileFile& f = GetParam();
    TempDir dir;
    const std::string input = f.tiff ? "huge.tif" : "huge.bmp";
    f.make(dir / input);
    RunOptions opts = converter_options(dir);
    // AddressSanitizer reserves terabytes of address space and cannot run
    // under RLIMIT_AS; its own resident-memory limit stands in, rather than
    // the runner's bound on single allocations.
    if (built_with_address_sanitizer) {
        opts.env["ASAN_OPTIONS"] = "hard_rss_limit_mb=4096";
    } else {
        opts.address_space_limit = address_space_limit;
    }
    const RunResult r = run_program(f.tiff ? TIF_PLUG_EXE : BMP_PLUG_EXE, {"DJ505JC", input, "ZRENCIMG.DJP"}, opts);

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    const std::string format = f.message;
    const std::string start = std::string(f.tiff ? msg::plug_tif_prefix : msg::plug_bmp_prefix) +
                              format.substr(0, format.find("%s"));
    EXPECT_EQ(r.out.rfind(start, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{input});
    EXPECT_LT(r.peak_rss_kib, memory_bound_kib);
}

INSTANTIATE_TEST_SUITE_P(BothConverters, HostileHeaders, testing::ValuesIn(hostile_files()),
                         [](const auto& info) { return std::string(info.param.name); });

// A stored picture of 12000 x 8000, 288 MB in RGB, with orientation 6:
// seen as 8000 x 12000, it cannot be turned in memory. Every 16 stored rows
// repeat, so that one compressed strip serves the whole TIFF, and pixels
// come in runs of 8, so that the files stay small; a pixel out of place
// shows at the end of a run.
constexpr uint32_t turned_width = 12000;
constexpr uint32_t turned_height = 8000;
constexpr uint32_t repeat_rows = 16;

std::array<uint8_t, 3> turned_stored(uint32_t x, uint32_t y) {
    return {static_cast<uint8_t>(x >> 3), static_cast<uint8_t>(x >> 11), static_cast<uint8_t>(y % repeat_rows)};
}

// The 16 stored rows, as they are (for the TIFF strip) or as PNG rows with
// the Sub filter (each byte less the one a pixel before), whose runs of
// zeros deflate quickly.
Bytes repeated_rows(bool png_sub_filter) {
    Bytes rows;
    for (uint32_t y = 0; y < repeat_rows; ++y) {
        if (png_sub_filter) rows.push_back(1);
        for (uint32_t x = 0; x < turned_width; ++x) {
            const auto p = turned_stored(x, y);
            const auto left = x == 0 ? std::array<uint8_t, 3>{} : turned_stored(x - 1, y);
            for (std::size_t c = 0; c < 3; ++c) {
                rows.push_back(png_sub_filter ? static_cast<uint8_t>(p[c] - left[c]) : p[c]);
            }
        }
    }
    return rows;
}

// A zlib stream of `data` repeated `times` times.
Bytes deflated(const Bytes& data, uint32_t times) {
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK) throw std::runtime_error("deflateInit");
    Bytes out;
    Bytes buffer(1 << 20);
    for (uint32_t i = 0; i < times; ++i) {
        z.next_in = const_cast<Bytef*>(data.data());
        z.avail_in = static_cast<uInt>(data.size());
        const bool last = i + 1 == times;
        int status = Z_OK;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), buffer.begin(), buffer.end() - z.avail_out);
        } while (last ? status != Z_STREAM_END : z.avail_in > 0 || z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

void write_turned_tiff(const fs::path& path) {
    TiffLayout l;
    l.width = turned_width;
    l.height = turned_height;
    l.rows_per_strip = repeat_rows;
    l.compression = COMPRESSION_ADOBE_DEFLATE;
    l.orientation = ORIENTATION_RIGHTTOP;
    write_tiff_with_raw_data(path, l, deflated(repeated_rows(false), 1));
}

void write_turned_png(const fs::path& path) {
    Bytes header(13, 0);
    png_save_uint_32(header.data(), turned_width);
    png_save_uint_32(header.data() + 4, turned_height);
    header[8] = 8;                     // bits
    header[9] = PNG_COLOR_TYPE_RGB;
    const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes file = signature;
    for (const Bytes& chunk : {png_chunk("IHDR", header), png_chunk("eXIf", exif_data(true, {{274, 3, 1, 6}})),
                               png_chunk("IDAT", deflated(repeated_rows(true), turned_height / repeat_rows)),
                               png_chunk("IEND", {})}) {
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    write_file(path, file);
}

TEST(TransposedPicture, LargerThanTheBoundIsTurnedWithinIt) {
    struct Case {
        const char* exe;
        const char* input;
        void (*make)(const fs::path&);
    };
    for (const Case& c : {Case{TIF_PLUG_EXE, "turned.tif", write_turned_tiff}, Case{PNG_PLUG_EXE, "turned.png", write_turned_png}}) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        c.make(dir / c.input);
        RunOptions opts = converter_options(dir);
        if (built_with_address_sanitizer) {
            opts.env["ASAN_OPTIONS"] = "hard_rss_limit_mb=4096";
        } else {
            opts.address_space_limit = address_space_limit;
        }
        const RunResult r = run_program(c.exe, {"DJ505JC", c.input, "ZRENCIMG.DJP"}, opts);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_LT(r.peak_rss_kib, memory_bound_kib);
        ASSERT_EQ(dir.entries(), (std::vector<std::string>{"ZRENCIMG.DJP", c.input}));

        // Seen pixel (x, y) is stored pixel (y, 7999 - x).
        std::ifstream djp(dir / "ZRENCIMG.DJP", std::ios::binary);
        const Bytes expected_header = djp_bytes(turned_height, turned_width, {});
        Bytes header(expected_header.size());
        djp.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
        ASSERT_EQ(header, expected_header);
        Bytes row(std::size_t{turned_height} * 3);
        Bytes want(row.size());
        for (uint32_t y = 0; y < turned_width; ++y) {
            ASSERT_TRUE(djp.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size())));
            // Through a pointer: in unoptimized builds every iterator step is a call.
            uint8_t* next = want.data();
            for (uint32_t x = 0; x < turned_height; ++x, next += 3) {
                const auto p = turned_stored(y, turned_height - 1 - x);
                next[0] = p[0];
                next[1] = p[1];
                next[2] = p[2];
            }
            if (row != want) {
                const auto at = std::mismatch(row.begin(), row.end(), want.begin()).first - row.begin();
                FAIL() << "seen " << at / 3 << "," << y;
            }
        }
        EXPECT_EQ(djp.peek(), std::ifstream::traits_type::eof());
    }
}

}  // namespace
}  // namespace zr::test

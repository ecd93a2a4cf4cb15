// TIF_PLUG.EXE and BMP_PLUG.EXE on files that declare a huge image (30000 x
// 30000 mostly) and hold a few bytes of it: each runs as a child under an address-space
// limit, must end cleanly (refused with the message its fault calls for and
// no .DJP file left) and must keep its peak resident memory under the
// converters' bound of 256 MB.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <functional>
#include <string>

#include "bmp_fixtures.h"
#include "plugin_messages.h"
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

}  // namespace
}  // namespace zr::test

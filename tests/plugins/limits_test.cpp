// PNG_PLUG.EXE and PNM_PLUG.EXE on files whose headers promise far more
// than they hold, each run under a 64 MiB memory limit: a converter that
// sized a buffer from the header would run out of memory (or, under
// AddressSanitizer, be stopped); these must refuse the file with their own
// message and leave no file. Real images convert under the same limit, a
// picture to be turned that the limit cannot hold among them.
#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "plugin_messages.h"
#include "png_fixtures.h"
#include "support.h"

namespace zr::test {
namespace {

constexpr uint64_t memory_limit = uint64_t{64} << 20;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes small_png(int colour_type, int depth, bool interlaced) {
    PngLayout layout;
    layout.colour_type = colour_type;
    layout.bit_depth = depth;
    layout.interlaced = interlaced;
    const auto channels = static_cast<std::size_t>(png_channels(colour_type));
    std::vector<uint16_t> samples(5 * 4 * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i % 2);
    return make_png(layout, 5, 4, samples);
}

struct LimitCase {
    const char* what;
    const char* exe;
    const char* input;
    Bytes file;
    std::string message;  // the whole console output; the exit code is 1
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

std::vector<LimitCase> limit_cases() {
    const char* png = msg::plug_png_prefix;
    const char* pnm = msg::plug_pnm_prefix;
    const Bytes rgb_png = with_png_size(small_png(PNG_COLOR_TYPE_RGB, 8, false), 30000, 30000);
    // Past the check of the file's length by an ancillary chunk (skipped
    // unread), so that rows are read until the data runs out.
    const Bytes padded = with_chunk_after_header(with_png_size(small_png(PNG_COLOR_TYPE_GRAY, 1, false), 30000, 30000),
                                                 png_chunk("zpAd", Bytes(120000, 0)));
    const Bytes interlaced_png = with_png_size(small_png(PNG_COLOR_TYPE_RGB_ALPHA, 16, true), 8192, 8192);
    const std::string rgb_size = std::to_string(rgb_png.size());
    const std::string interlaced_size = std::to_string(interlaced_png.size());
    const std::string p7 = "P7\nWIDTH 30000\nHEIGHT 30000\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    return {
        {"png_rgb_30000", PNG_PLUG_EXE, "big.png", rgb_png,
         message_text(png, msg::plug_truncated,
                      ": 30000 x 30000 needs at least 2616308 bytes, the file has " + rgb_size)},
        {"png_rows_past_the_data", PNG_PLUG_EXE, "big.png", padded,
         message_text(png, msg::plug_decode, "Not enough image data")},
        {"png_interlaced_8192", PNG_PLUG_EXE, "big.png", interlaced_png,
         message_text(png, msg::plug_truncated,
                      ": 8192 x 8192 needs at least 520231 bytes, the file has " + interlaced_size)},
        {"png_interlaced_30000", PNG_PLUG_EXE, "big.png", with_png_size(interlaced_png, 30000, 30000),
         message_text(png, msg::plug_interlaced_too_large, "30000 x 30000")},
        {"ppm_binary", PNM_PLUG_EXE, "big.ppm", bytes("P6\n30000 30000\n65535\n" + std::string(100, 'x')),
         message_text(pnm, msg::plug_truncated, ": row 0")},
        {"ppm_ascii", PNM_PLUG_EXE, "big.ppm", bytes("P3\n30000 30000\n65535\n1 2 3\n"),
         message_text(pnm, msg::plug_truncated, ": row 0")},
        {"pbm", PNM_PLUG_EXE, "big.pbm", bytes("P4\n30000 30000\n" + std::string(3749, 'x')),
         message_text(pnm, msg::plug_truncated, ": row 0")},
        {"pam", PNM_PLUG_EXE, "big.pam", bytes(p7 + std::string(100, 'x')),
         message_text(pnm, msg::plug_truncated, ": row 0")},
    };
}

class UnderMemoryLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(UnderMemoryLimit, HostileHeadersAreRefusedWithTheirOwnMessage) {
    const LimitCase& c = GetParam();
    TempDir dir;
    write_file(dir / c.input, c.file);
    RunOptions opts = converter_options(dir);
    opts.address_space_limit = memory_limit;
    const RunResult r = run_program(c.exe, {"DJ505JC", c.input, "ZRENCIMG.DJP"}, opts);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{c.input});
}

INSTANTIATE_TEST_SUITE_P(PngAndPnm, UnderMemoryLimit, testing::ValuesIn(limit_cases()),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(MemoryLimit, RealImagesConvert) {
    // An interlaced image of 2048 x 2048 is held whole: 12 MiB.
    PngLayout layout;
    layout.interlaced = true;
    const Bytes big_interlaced = make_png(layout, 2048, 2048, std::vector<uint16_t>(2048 * 2048 * 3, 99));
    // A picture of 60 MB to be turned (orientation 6): held in memory it
    // would not fit under the limit, so it goes through a scratch file.
    const Bytes turned = with_chunk_after_header(make_png(PngLayout{}, 5000, 4000, std::vector<uint16_t>(5000 * 4000 * 3, 7)),
                                                 png_chunk("eXIf", exif_data(true, {{274, 3, 1, 6}})));
    struct Real {
        const char* exe;
        const char* input;
        Bytes file;
    };
    const std::vector<Real> reals = {
        {PNG_PLUG_EXE, "a.png", small_png(PNG_COLOR_TYPE_RGB_ALPHA, 16, false)},
        {PNG_PLUG_EXE, "b.png", big_interlaced},
        {PNG_PLUG_EXE, "turned.png", turned},
        {PNM_PLUG_EXE, "c.pam", bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x10\x20")},
    };
    for (const Real& real : reals) {
        SCOPED_TRACE(real.input);
        TempDir dir;
        write_file(dir / real.input, real.file);
        RunOptions opts = converter_options(dir);
        opts.address_space_limit = memory_limit;
        const RunResult r = run_program(real.exe, {"DJ505JC", real.input, "ZRENCIMG.DJP"}, opts);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"ZRENCIMG.DJP", real.input}));
    }
}

}  // namespace
}  // namespace zr::test

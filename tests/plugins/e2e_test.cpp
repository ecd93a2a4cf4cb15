// zr with the converters on PATH: BMP, TIFF, PNG, netpbm and PIC2 files encode directly into a
// JPEG that decodes close to the source, the temporary .DJP file is gone
// afterwards, and a file a converter refuses ends the run with the encoder's
// launch-failure message and no JPEG.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#include "bmp_fixtures.h"
#include "common/ascii.h"
#include "jpeg_tools.h"
#include "messages.h"
#include "p2_fixtures.h"
#include "plugin_messages.h"
#include "png_fixtures.h"
#include "support.h"
#include "tiff_fixtures.h"

namespace zr::test {
namespace {

// Both sides are multiples of 16, which the writers below rely on: PBM rows fill whole bytes,
// tiles of 16 divide the image exactly into 4 by 3, and strips of 8 rows come out as 6 full ones.
// The width also bounds the alpha ramp, which falls by 2 a pixel from 255 to 129 at x = 63; a
// width above 128 would wrap it.
constexpr int32_t w = 64;
constexpr int32_t h = 48;

// Smooth content, which a JPEG at the default quality keeps well.
uint8_t value(int32_t x, int32_t y, int c) {
    // The result stays within 128 ± 90, that is 38 to 218, so the cast cannot wrap. The channel
    // number shifts the phase of both waves, so red, green and blue differ and a converter that
    // swapped them would lower the PSNR.
    const double v = 128 + 90 * std::sin(0.09 * x + 0.6 * c) * std::cos(0.07 * y - 0.4 * c);
    return static_cast<uint8_t>(std::lround(v));
}

Bytes source_rgb() { return rgb_image(w, h, value); }

// Channel 0 is used for all three components, matching what the grey writers store once per pixel.
Bytes grey_rgb() {
    return rgb_image(w, h, [](int32_t x, int32_t y, int) { return value(x, y, 0); });
}

void write_bmp24(const std::filesystem::path& path) {
    write_file(path, make_bmp(BmpLayout{}, w, h, packed_image(w, h, value)));
}

// A grey palette image in RLE8, as Windows paint programs save one.
void write_bmp_rle8(const std::filesystem::path& path) {
    BmpLayout layout;
    layout.bit_count = 8;
    layout.compression = 1;
    // Entry i is the grey level i, so a sample value can serve directly as its own palette index
    // below.
    for (int i = 0; i < 256; ++i) layout.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    std::vector<uint32_t> indices;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) indices.push_back(value(x, y, 0));
    }
    write_file(path, make_bmp_with_data(layout, w, h, rle_encode(indices, w, h, false)));
}

void write_tiff_rgb(const std::filesystem::path& path, uint16_t compression, uint32_t tile) {
    TiffLayout layout;
    layout.width = w;
    layout.height = h;
    layout.compression = compression;
    layout.rows_per_strip = 8;
    layout.tile = tile;
    // The sample number s is passed as the channel, so samples 0, 1 and 2 carry the same values as
    // source_rgb.
    write_tiff(path, layout, [](uint32_t x, uint32_t y, uint16_t s) {
        return uint32_t{value(static_cast<int32_t>(x), static_cast<int32_t>(y), s)};
    });
}

// 16 bits a sample, each the 8-bit value times 257, so that scaled back it
// is the source again.
void write_png16_interlaced(const std::filesystem::path& path) {
    PngLayout layout;
    layout.bit_depth = 16;
    layout.interlaced = true;
    std::vector<uint16_t> samples;
    // The factor 257 repeats the byte in both halves: 200 becomes 51400, or 0xC8C8, and 255
    // becomes 65535, the full 16-bit range.
    for (uint8_t v : source_rgb()) samples.push_back(static_cast<uint16_t>(v * 257));
    write_file(path, make_png(layout, w, h, samples));
}

// The source over white under a smooth alpha ramp.
uint8_t alpha_at(int32_t x, int32_t) { return static_cast<uint8_t>(255 - 2 * x); }

// The expected picture for both RGBA writers. It must use the same value and alpha_at as they do,
// since the JPEG has no alpha and is compared with the blended colours.
Bytes composited_rgb() {
    return rgb_image(w, h, [](int32_t x, int32_t y, int c) { return over_white(value(x, y, c), alpha_at(x, y)); });
}

void write_png_rgba(const std::filesystem::path& path) {
    PngLayout layout;
    layout.colour_type = 6;  // PNG_COLOR_TYPE_RGB_ALPHA
    std::vector<uint16_t> samples;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) samples.push_back(value(x, y, c));
            samples.push_back(alpha_at(x, y));
        }
    }
    write_file(path, make_png(layout, w, h, samples));
}

// Header and data are joined with nothing between them, so the header passed in must already end
// with the single whitespace byte that netpbm expects before binary samples.
void write_netpbm(const std::filesystem::path& path, const std::string& header, const Bytes& data) {
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), data.begin(), data.end());
    write_file(path, file);
}

std::string size_text() { return std::to_string(w) + " " + std::to_string(h) + "\n"; }

void write_ppm(const std::filesystem::path& path) { write_netpbm(path, "P6\n" + size_text() + "255\n", source_rgb()); }

// Grey at maxval 65535, two bytes a sample.
void write_pgm16(const std::filesystem::path& path) {
    Bytes data;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Scaled by 257 to match the maxval of 65535. Netpbm stores two-byte samples with the
            // high byte first, hence the shift before the plain cast.
            const auto v = static_cast<uint32_t>(value(x, y, 0)) * 257;
            data.push_back(static_cast<uint8_t>(v >> 8));
            data.push_back(static_cast<uint8_t>(v));
        }
    }
    write_netpbm(path, "P5\n" + size_text() + "65535\n", data);
}

void write_ascii_pnm(const std::filesystem::path& path) {
    // The comment line sits between the magic number and the size, so the reader has to skip it to
    // find the width.
    std::string text = "P3\n# written by a test\n" + size_text() + "255\n";
    for (uint8_t v : source_rgb()) text += std::to_string(v) + "\n";
    write_netpbm(path, text, {});
}

void write_pam_rgba(const std::filesystem::path& path) {
    Bytes data;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) data.push_back(value(x, y, c));
            data.push_back(alpha_at(x, y));
        }
    }
    write_netpbm(path, "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                 data);
}

// Squares of 16 x 16, so that every 8 x 8 block is flat; 1 is black.
bool ink_at(int32_t x, int32_t y) { return (x / 16 + y / 16) % 2 == 1; }

void write_pbm(const std::filesystem::path& path) {
    Bytes data;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; x += 8) {
            uint8_t bits = 0;
            // The leftmost pixel goes into the highest bit. In row 0 the ink starts at x = 16, so
            // the eight bytes are 00 00 FF FF 00 00 FF FF.
            for (int32_t i = 0; i < 8; ++i) bits = static_cast<uint8_t>(bits | (ink_at(x + i, y) ? 0x80 >> i : 0));
            data.push_back(bits);
        }
    }
    write_netpbm(path, "P4\n" + size_text(), data);
}

Bytes squares_rgb() {
    return rgb_image(w, h, [](int32_t x, int32_t y, int) { return static_cast<uint8_t>(ink_at(x, y) ? 0 : 255); });
}

// PIC2 in its arithmetic-coded form, at 24 bits.
Bytes p2_file() {
    // Depth and size are passed separately to the packing, the coding, the block and the file
    // header, so a change to one has to be made in all of them.
    const std::vector<uint32_t> packed = p2_pack(24, source_rgb());
    return make_p2(24, w, h, {P2Block{"P2SS", w, h, 0, 0, false, 0, p2_arithmetic_data(24, w, h, packed)}});
}

void write_p2(const std::filesystem::path& path) { write_file(path, p2_file()); }

std::vector<std::string> jpeg_files(const TempDir& dir) {
    std::vector<std::string> found;
    for (const std::string& name : dir.entries()) {
        const std::string lower = ascii_lower(name);
        // The length test comes first because the subtraction would wrap for a name shorter than
        // the suffix, and substr would then throw. The name is returned as it is on disk, so
        // callers can still check its case.
        if (lower.size() > 4 && lower.substr(lower.size() - 4) == ".jpg") found.push_back(name);
    }
    return found;
}

RunResult run_zr(const TempDir& dir, const std::vector<std::string>& args, Environment env = {}) {
    // Overwrites any PATH the caller supplied, so converters are looked up in the build's own
    // directory and not among those installed on the machine.
    env["PATH"] = PLUGIN_BIN_DIR;
    RunOptions opts;
    // Running inside the temporary directory lets tests pass bare file names and find the JPEG
    // next to the input.
    opts.cwd = dir.path();
    opts.env = std::move(env);
    return run_program(ZR_EXE, args, opts);
}

// One input format: write creates the file called input, output is the exact name the JPEG must
// get, and expected yields the RGB pixels it is compared with.
struct EncodeCase {
    const char* input;
    const char* output;
    std::function<void(const std::filesystem::path&)> write;
    std::function<Bytes()> expected;
};

// GoogleTest finds this by argument-dependent lookup and names the case by its input file; without
// it a failure would show the struct as raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.input; }

class EncodesThroughConverter : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodesThroughConverter, ToAJpegCloseToTheSource) {
    const EncodeCase& c = GetParam();
    TempDir dir;
    c.write(dir / c.input);
    const RunResult r = run_zr(dir, {c.input});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_FALSE(contains(r.out, msg::plugin_failed));
    // The comparison depends on order: the output comes first because upper-case letters sort
    // before lower-case ones. A new case should therefore keep a lower-case first letter in its
    // input name. The check also proves that the source file survives.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{c.output, c.input})) << "temporary file left?";
    const e2e::Decoded jpeg = e2e::decode_jpeg(read_file(dir / c.output));
    ASSERT_TRUE(jpeg.ok) << jpeg.error;
    EXPECT_TRUE(jpeg.warnings.empty());
    // The sizes are asserted, not just expected, because the PSNR below only makes sense for two
    // pixel arrays of equal shape.
    ASSERT_EQ(jpeg.width, w);
    ASSERT_EQ(jpeg.height, h);
    // 30 dB corresponds to a mean squared error of about 65, or roughly 8 levels per sample. That
    // leaves room for JPEG loss but not for shifted rows, swapped channels or wrong blending.
    EXPECT_GT(e2e::psnr(jpeg.pixels, c.expected()), 30.0);
}

// The extensions vary in case on purpose, as in tiles.TIFF and glass.Pam, so matching them must
// ignore case. Tests are named by index because GoogleTest does not allow the dots of file names
// in test names.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, EncodesThroughConverter,
    testing::Values(
        EncodeCase{"photo.bmp", "PHOTO.JPG", write_bmp24, source_rgb},
        EncodeCase{"grey.bmp", "GREY.JPG", write_bmp_rle8, grey_rgb},
        EncodeCase{"scan.tif", "SCAN.JPG", [](const auto& p) { write_tiff_rgb(p, COMPRESSION_LZW, 0); }, source_rgb},
        EncodeCase{"tiles.TIFF", "TILES.JPG", [](const auto& p) { write_tiff_rgb(p, COMPRESSION_ADOBE_DEFLATE, 16); },
                   source_rgb},
        EncodeCase{"deep.png", "DEEP.JPG", write_png16_interlaced, source_rgb},
        EncodeCase{"glass.PNG", "GLASS.JPG", write_png_rgba, composited_rgb},
        EncodeCase{"photo.ppm", "PHOTO.JPG", write_ppm, source_rgb},
        EncodeCase{"grey.pgm", "GREY.JPG", write_pgm16, grey_rgb},
        EncodeCase{"text.pnm", "TEXT.JPG", write_ascii_pnm, source_rgb},
        EncodeCase{"glass.Pam", "GLASS.JPG", write_pam_rgba, composited_rgb},
        EncodeCase{"squares.pbm", "SQUARES.JPG", write_pbm, squares_rgb},
        EncodeCase{"photo.P2", "PHOTO.JPG", write_p2, source_rgb}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Encoder, PutsTheTemporaryFileInTmpAndRemovesIt) {
    TempDir dir;
    std::filesystem::create_directory(dir / "tmp");
    write_bmp24(dir / "photo.bmp");
    const RunResult r = run_zr(dir, {"photo.bmp"}, {{"TMP", (dir / "tmp").string()}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
    // The directory also holds tmp and photo.bmp, so only the JPEG names are compared here.
    EXPECT_EQ(jpeg_files(dir), std::vector<std::string>{"PHOTO.JPG"});
}

TEST(Encoder, ListsTheInstalledConverters) {
    TempDir dir;
    // With no arguments the encoder prints its usage and exits with 1. The list is matched as one
    // string, so adding a converter or changing the order means updating it.
    const RunResult r = run_zr(dir, {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.out, "TIF/P2/BMP/PNG/PNM/PPM/PGM/PBM/PAM")) << r.out;
}

TEST(Encoder, StopsWhenAConverterRefusesTheFile) {
    // make returns the bytes of the damaged file, and prefix is the text by which the responsible
    // converter marks its message. The directory is handed over for makers whose writer needs a
    // path; they must delete what they put there.
    struct Bad {
        const char* input;
        std::function<Bytes(const TempDir&)> make;
        const char* prefix;
    };
    // Yields an intact BMP as bytes. The scratch directory is separate from the case's own, so
    // nothing needs removing from the latter.
    const auto bmp = [] {
        TempDir scratch;
        write_bmp24(scratch / "x.bmp");
        return read_file(scratch / "x.bmp");
    };
    // Each case breaks one thing: a file cut short, a width of 100000 over data for 64 pixels, a
    // BMP under a TIFF name, or a maxval of 0, which netpbm does not permit.
    const std::vector<Bad> cases = {
        {"cut.bmp", [&](const TempDir&) { Bytes f = bmp(); f.resize(f.size() / 2); return f; }, msg::plug_bmp_prefix},
        {"huge.bmp", [&](const TempDir&) { Bytes f = bmp(); put_le32(f, bmp_width_at, 100000); return f; },
         msg::plug_bmp_prefix},
        {"index.bmp",
         [](const TempDir&) {
             BmpLayout l;
             l.bit_count = 8;
             l.colours_used = 2;
             l.palette = {{0, 0, 0}, {255, 255, 255}};
             // Two colours allow the indices 0 and 1, so the third pixel, 2, points just past the
             // palette.
             return make_bmp(l, 4, 2, {0, 1, 2, 1, 1, 0, 0, 1});
         },
         msg::plug_bmp_prefix},
        {"notiff.tif", [&](const TempDir&) { return bmp(); }, msg::plug_tif_prefix},
        {"cut.tif",
         [](const TempDir& d) {
             write_tiff_rgb(d / "whole.tif", COMPRESSION_NONE, 0);
             Bytes f = read_file(d / "whole.tif");
             std::filesystem::remove(d / "whole.tif");
             // The uncompressed samples alone take 64 * 48 * 3 = 9216 bytes, so the subtraction
             // cannot wrap.
             f.resize(f.size() - 100);
             return f;
         },
         msg::plug_tif_prefix},
        {"cut.png",
         [](const TempDir& d) {
             write_png_rgba(d / "whole.png");
             Bytes f = read_file(d / "whole.png");
             std::filesystem::remove(d / "whole.png");
             f.resize(f.size() / 2);
             return f;
         },
         msg::plug_png_prefix},
        {"zero.ppm", [](const TempDir&) { return Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '0', '\n', 0, 0, 0}; },
         msg::plug_pnm_prefix},
        {"cut.p2", [](const TempDir&) { Bytes f = p2_file(); f.resize(f.size() / 2); return f; }, msg::plug_p2_prefix},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        // The argument is evaluated before write_file starts, so a maker's intermediate file is
        // already gone when the input is written.
        write_file(dir / c.input, c.make(dir));
        const RunResult r = run_zr(dir, {c.input});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(contains(r.out, c.prefix)) << r.out;
        EXPECT_TRUE(contains(r.out, msg::plugin_failed)) << r.out;
        // Only the input may remain, which rules out a JPEG, a partial one and a forgotten
        // temporary file at once.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{c.input});
    }
}

}  // namespace
}  // namespace zr::test

// The converter programs as the encoder runs them: the command line,
// the .DJP file, the console message and exit code of a failure (an input
// that is no regular file among them), and that nothing but a complete .DJP
// file is ever left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tiffio.h>

#include "bmp_fixtures.h"
#include "p2_fixtures.h"
#include "common/ascii.h"
#include "plugin_messages.h"
#include "png_fixtures.h"
#include "support.h"
#include "tiff_fixtures.h"

namespace zr::test {
namespace {

// Runs the converter executables as child processes on one small image and compares exit code,
// console text, directory entries and output bytes with exact expectations. The function value
// defines that image; the *_file builders encode it in each input format, and the wide_* builders
// claim a width of 40000. A Converter constant ties an executable to its builders and expected
// texts, and the parameterised Programs tests take it through GetParam. Inputs are written into a
// TempDir that is also the child's working directory, so a builder that needs a scratch file there
// has to remove it before the entries are compared.
constexpr int32_t w = 11;
// The expected cut texts in the table below depend on both sizes. With 11 x 6 the PPM file is 12
// header bytes and 198 pixel bytes; a cut of 40 leaves 158 of these, four rows of 33 and part of
// row 4.
constexpr int32_t h = 6;

// The cast wraps modulo 256: value(10, 5, 2) is 230 + 205 + 174 = 609, stored as 97. The channels
// of a pixel lie 87 apart, so swapped channels change the result.
uint8_t value(int32_t x, int32_t y, int c) { return static_cast<uint8_t>(x * 23 + y * 41 + c * 87); }

Bytes source_rgb() { return rgb_image(w, h, value); }

Bytes bmp_file() { return make_bmp(BmpLayout{}, w, h, packed_image(w, h, value)); }

Bytes tiff_file(const TempDir& dir) {
    TiffLayout layout;
    layout.width = w;
    layout.height = h;
    layout.compression = COMPRESSION_LZW;
    const auto path = dir / "made.tif";
    write_tiff(path, layout, [](uint32_t x, uint32_t y, uint16_t s) {
        return uint32_t{value(static_cast<int32_t>(x), static_cast<int32_t>(y), s)};
    });
    Bytes bytes = read_file(path);
    // The scratch file must go, because the tests list the same directory afterwards and expect to
    // find the input alone.
    std::filesystem::remove(path);
    return bytes;
}

Bytes png_file(const TempDir&) {
    std::vector<uint16_t> samples;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) samples.push_back(value(x, y, c));
        }
    }
    return make_png(PngLayout{}, w, h, samples);
}

Bytes ppm_file(const TempDir&) {
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes file(header.begin(), header.end());
    const Bytes rgb = source_rgb();
    file.insert(file.end(), rgb.begin(), rgb.end());
    return file;
}

// Changes the width field alone; the pixel data still belongs to 11 columns. The "too wide" case
// expects the size message, so the size has to be judged before the amount of data.
Bytes wide_bmp(const TempDir&) {
    Bytes f = bmp_file();
    put_le32(f, bmp_width_at, 40000);
    return f;
}

// A real file written by libtiff, kept to one row of zeros so that it stays small. That is why the
// table gives this format a wide_height of 1 where the others use h.
Bytes wide_tiff(const TempDir& d) {
    TiffLayout l;
    l.width = 40000;
    l.height = 1;
    l.rows_per_strip = 1;
    write_tiff(d / "wide.tif", l, [](uint32_t, uint32_t, uint16_t) { return 0u; });
    Bytes f = read_file(d / "wide.tif");
    std::filesystem::remove(d / "wide.tif");
    return f;
}

Bytes wide_png(const TempDir& d) { return with_png_size(png_file(d), 40000, h); }

// Ends after the header. With no pixel byte present, a converter that looked for the data first
// would report a truncated file instead of the size.
Bytes wide_ppm(const TempDir&) {
    const std::string header = "P6\n40000 " + std::to_string(h) + "\n255\n";
    return Bytes(header.begin(), header.end());
}

Bytes p2_file(const TempDir&) {
    const Bytes rgb = source_rgb();
    std::vector<uint32_t> packed;
    // Packs each pixel as 0xRRGGBB: the first one, with channels 0, 87 and 174, becomes 0x0057AE.
    for (std::size_t i = 0; i < rgb.size(); i += 3) packed.push_back(uint32_t{rgb[i]} << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return make_p2(24, w, h, {P2Block{"P2BM", w, h, 0, 0, false, 0, p2_raw_data(24, packed, false)}});
}

// A block of 20000 x 6 at 20000 (its data never read): the offsets and sizes
// are 16-bit signed numbers, so 40000 takes two of them.
Bytes wide_p2(const TempDir&) { return make_p2(24, w, h, {P2Block{"P2SF", 20000, h, 20000, 0, false, 0, Bytes(4, 0)}}); }

// The constants below fill this by position, and neighbouring const char* fields can be swapped
// without a compile error, so a new field needs care in all five of them.
struct Converter {
    const char* exe;
    const char* program;
    const char* prefix;
    const char* format_name;
    const char* input_name;
    const char* extra;  // what the encoder passes after the output name
    Bytes (*file)(const TempDir&);  // the test image in this format
    Bytes (*wide)(const TempDir&);  // 40000 pixels wide and `wide_height` high
    int32_t wide_height;
    const char* cut_detail;  // of the text for a file cut short; nullptr: the library's words
};

// GoogleTest finds this by argument-dependent lookup and prints the program name for a parameter;
// without it the struct would appear as a dump of its bytes.
void PrintTo(const Converter& c, std::ostream* os) { *os << c.program; }

const Converter tif{TIF_PLUG_EXE, "TIF_PLUG", msg::plug_tif_prefix, "TIFF", "scan.tif", "L", tiff_file, wide_tiff, 1, nullptr};
const Converter bmp{BMP_PLUG_EXE, "BMP_PLUG", msg::plug_bmp_prefix, "BMP", "photo.bmp", nullptr,
                    [](const TempDir&) { return bmp_file(); }, wide_bmp, h, ""};
const Converter png{PNG_PLUG_EXE, "PNG_PLUG", msg::plug_png_prefix, "PNG", "photo.png", nullptr, png_file, wide_png, h, ""};
// A cut of 40 bytes takes the end marker and 32 bytes of the block.
const Converter p2{P2DEC_EXE, "P2DEC", msg::plug_p2_prefix, "PIC2", "pic.p2", "-H", p2_file, wide_p2, h,
                   ": block at 124 declares 224 bytes, the file has 192 from there"};
// A cut of 40 bytes leaves rows 0 to 3 of 33 bytes whole.
const Converter pnm{PNM_PLUG_EXE, "PNM_PLUG", msg::plug_pnm_prefix, "PNM", "photo.ppm", nullptr, ppm_file, wide_ppm, h,
                    ": row 4"};

// The child's working directory is dir, so the relative file names in args resolve there and
// appear unchanged in the messages the tests compare.
RunResult run(const Converter& c, const TempDir& dir, const std::vector<std::string>& args) {
    return run_program(c.exe, args, converter_options(dir));
}

// Index 2 is the output name, which the success test reads back through args[2]. A null extra adds
// no argument at all, giving three instead of four.
std::vector<std::string> contract_args(const Converter& c, const std::string& input, const std::string& output) {
    std::vector<std::string> args{"DJ505JC", input, output};
    if (c.extra) args.emplace_back(c.extra);
    return args;
}

class Programs : public testing::TestWithParam<Converter> {
protected:
    void put_input(const TempDir& dir, const std::string& name) const {
        write_file(dir / name, GetParam().file(dir));
    }
};

TEST_P(Programs, WriteTheDjpFileUnderTheGivenName) {
    const Converter& c = GetParam();
    const Bytes expected = djp_bytes(w, h, source_rgb());
    // As the encoder calls it, with and without the extra argument, and
    // with the name typed in another case than the file has.
    const std::vector<std::vector<std::string>> calls = {
        contract_args(c, c.input_name, "ZRENCIMG.DJP"),
        {"DJ505JC", c.input_name, "ZRENCIMG.DJP"},
        {"DJ505JC", c.input_name, "ZRENCIMG.DJP", "L"},
        contract_args(c, std::string("./") + c.input_name, "sub/ZRENCIMG.DJP"),
    };
    // A new directory for each call keeps a .DJP file from an earlier call from satisfying a later
    // one. The sub directory is made up front for the call that writes into it.
    for (const auto& args : calls) {
        SCOPED_TRACE(args.size());
        TempDir dir;
        put_input(dir, c.input_name);
        std::filesystem::create_directory(dir / "sub");
        const RunResult r = run(c, dir, args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir / args[2]), expected);
    }
    TempDir dir;
    put_input(dir, c.input_name);
    // For example SCAN.TIF is asked for while the directory holds scan.tif.
    const std::string upper = ascii_upper(c.input_name);
    const RunResult r = run(c, dir, contract_args(c, upper, "ZRENCIMG.DJP"));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(read_file(dir / "ZRENCIMG.DJP"), expected);
    // Besides the output, the input must still be there under its original name. The upper-case Z
    // puts the output first in byte order.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"ZRENCIMG.DJP", c.input_name}));
}

// The input file exists each time, so the command line is the sole reason to refuse. Three and
// four arguments pass in the test above; here two and five fail, as do another first word and an
// empty input name.
TEST_P(Programs, RefuseAWrongCommandLine) {
    const Converter& c = GetParam();
    const std::vector<std::vector<std::string>> calls = {
        {},
        {"DJ505JC", c.input_name},
        {"DJ505JX", c.input_name, "ZRENCIMG.DJP"},
        {"DJ505JC", "", "ZRENCIMG.DJP"},
        {"DJ505JC", c.input_name, "ZRENCIMG.DJP", "L", "more"},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args.size());
        TempDir dir;
        put_input(dir, c.input_name);
        const RunResult r = run(c, dir, args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, message_text(c.prefix, msg::plug_usage, c.program));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{c.input_name});
    }
}

TEST_P(Programs, FailWithTheirMessageAndLeaveNoFile) {
    const Converter& c = GetParam();
    struct Case {
        const char* what;
        std::function<Bytes(const TempDir&)> make;
        std::string message;  // empty: the library's words
    };
    // The exe comparison is one of pointers: the parameter is a copy of tif and carries the same
    // pointer. The TIFF converter therefore gets a BMP file and the others a TIFF file, each under
    // the converter's usual input name, so the content has to decide and not the extension.
    const std::vector<Case> cases = {
        {"wrong magic", [&](const TempDir& d) { return c.exe == tif.exe ? bmp_file() : tiff_file(d); },
         message_text(c.prefix, msg::plug_bad_magic, c.format_name)},
        {"cut short", [&](const TempDir& d) { Bytes f = c.file(d); f.resize(f.size() - 40); return f; },
         c.cut_detail == nullptr ? "" : message_text(c.prefix, msg::plug_truncated, c.cut_detail)},
        {"too wide", c.wide, message_text(c.prefix, msg::plug_too_large, "40000 x " + std::to_string(c.wide_height))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        write_file(dir / c.input_name, k.make(dir));
        const RunResult r = run(c, dir, contract_args(c, c.input_name, "ZRENCIMG.DJP"));
        EXPECT_EQ(r.exit_code, 1);
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        if (k.message.empty()) {
            // libtiff's own words follow the prefix.
            EXPECT_EQ(r.out.rfind(c.prefix, 0), 0u) << r.out;
            EXPECT_EQ(r.out.back(), '\n');
        } else {
            EXPECT_EQ(r.out, k.message);
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{c.input_name});
    }

    // Both runs share this directory, and their order matters: the first needs the input to be
    // absent, and put_input then supplies it so that the second fails on the output path alone.
    TempDir dir;
    const RunResult missing = run(c, dir, contract_args(c, c.input_name, "ZRENCIMG.DJP"));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, message_text(c.prefix, msg::plug_open_input,
                                std::string(c.input_name) + ": No such file or directory"));
    put_input(dir, c.input_name);
    const RunResult unwritable = run(c, dir, contract_args(c, c.input_name, "gone/ZRENCIMG.DJP"));
    EXPECT_EQ(unwritable.exit_code, 1);
    EXPECT_EQ(unwritable.out, message_text(c.prefix, msg::plug_write_output,
                                   "gone/ZRENCIMG.DJP: No such file or directory"));
    // Neither run may have created an output, nor the directory gone.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{c.input_name});
}

// A FIFO that nobody writes, or a directory, named like the input: refused
// at once. A converter that waited on the FIFO would meet the deadline.
TEST_P(Programs, RefuseAnInputThatIsNotARegularFile) {
    const Converter& c = GetParam();
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "directory");
        TempDir dir;
        const std::filesystem::path input = dir / c.input_name;
        if (fifo) {
            // Opening a FIFO for reading normally blocks until a writer opens it, which is the
            // wait this case has to rule out. The assertion is fatal because the rest means
            // nothing without the FIFO.
            ASSERT_EQ(mkfifo(input.c_str(), 0644), 0);
        } else {
            std::filesystem::create_directory(input);
        }
        // Built here instead of through run, since the deadline has to be set before the child
        // starts.
        RunOptions opts = converter_options(dir);
        opts.timeout_seconds = 20;
        const RunResult r = run_program(c.exe, contract_args(c, c.input_name, "ZRENCIMG.DJP"), opts);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, message_text(c.prefix, msg::plug_open_input,
                                      std::string(c.input_name) + (fifo ? ": not a regular file" : ": Is a directory")));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{c.input_name});
    }
}

// The program names become the suffixes of the test names, so they must be unique and consist of
// letters, digits and underscores. Four tests with five converters give 20 test cases.
INSTANTIATE_TEST_SUITE_P(AllConverters, Programs, testing::Values(tif, bmp, png, pnm, p2),
                         [](const auto& info) { return std::string(info.param.program); });

}  // namespace
}  // namespace zr::test

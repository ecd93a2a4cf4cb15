// BMP_PLUG's reader, in process: every header version, depth and layout
// against the source pixels, the refusals of broken files, and a bounded
// mutation run over all fixtures.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bmp/bmp_reader.h"
#include "bmp_fixtures.h"
#include "support.h"
#include "support/random.h"

namespace zr::test {
namespace {

constexpr int32_t width = 13;  // odd, so every depth needs row padding
constexpr int32_t height = 5;

// A file together with the rows the converter must give for it: three bytes a pixel, red first,
// already composited over white where the file has alpha.
struct BmpFixture {
    Bytes file;
    int32_t width = 0;
    int32_t height = 0;
    Bytes expected;  // top row first
};

// A palette image whose indices use every entry up to `count`.
BmpFixture palette_fixture(BmpLayout layout, std::size_t count) {
    // The same table goes into the file and gives the expected colours, so the two cannot drift
    // apart.
    layout.palette = make_palette(count);
    std::vector<uint32_t> indices;
    BmpFixture f{{}, width, height, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Runs of equal pixels on some rows, so that RLE fixtures get runs.
            const auto index = static_cast<uint32_t>((y % 2 == 0 ? static_cast<uint32_t>(x / 4) : noise(x, y, 1)) % count);
            // Even rows read 0 0 0 0 1 1 1 1 2 2 2 2 3 before the remainder. With two colours that
            // is four 0s, four 1s, four 0s and a 1. Odd rows take noise, which gives the
            // run-length encoder literal groups to write.
            indices.push_back(index);
            f.expected.insert(f.expected.end(), layout.palette[index].begin(), layout.palette[index].end());
        }
    }
    // Only compressions 1 and 2 go through the encoder; the second asks it for 4-bit pixels. The
    // bit count in `layout` has to match, since it is written as given.
    if (layout.compression == 1 || layout.compression == 2) {
        f.file = make_bmp_with_data(layout, width, height,
                                    rle_encode(indices, width, height, layout.compression == 2));
    } else {
        f.file = make_bmp(layout, width, height, indices);
    }
    return f;
}

// Sets the depth itself, so a caller's bit count has no effect; the header size and row order are
// what the layout varies.
BmpFixture rgb24_fixture(BmpLayout layout) {
    layout.bit_count = 24;
    std::vector<uint32_t> pixels;
    BmpFixture f{{}, width, height, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // One value serves both sides: make_bmp stores its bytes blue first, while the
            // expected bytes are taken red first. A reader that mixed up the channels would not
            // match.
            const uint32_t v = noise(x, y, 2) & 0xFFFFFF;
            pixels.push_back(v);
            f.expected.push_back(static_cast<uint8_t>(v >> 16));
            f.expected.push_back(static_cast<uint8_t>(v >> 8));
            f.expected.push_back(static_cast<uint8_t>(v));
        }
    }
    f.file = make_bmp(layout, width, height, pixels);
    return f;
}

// n-bit channel values widened by repeating their bits (5 bits: v<<3 | v>>2).
uint8_t widen(uint32_t v, int bits) {
    // Keeps the upper eight bits of wider channels: 1023 of a 10-bit channel gives 1023 >> 2 =
    // 255. Below that, 1, 2, 4, 5 and 6 bits are provided for, and each maps 0 to 0 and its
    // largest value to 255. In 5 bits, 16 gives 128 | 4 = 132.
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    if (bits == 1) return v ? 255 : 0;
    if (bits == 2) return static_cast<uint8_t>(v * 0x55);
    if (bits == 4) return static_cast<uint8_t>(v * 0x11);
    if (bits == 5) return static_cast<uint8_t>(v << 3 | v >> 2);
    return static_cast<uint8_t>(v << 2 | v >> 4);  // 6 bits
}

// Direct colour through masks: `layout.masks` decides the stored value;
// `alphas` lists the alpha levels (in alpha-field units) to cycle through.
BmpFixture masked_fixture(BmpLayout layout, std::array<int, 4> bits, std::vector<uint32_t> alphas,
                          bool alpha_counts = true) {
    // `bits` gives the width of each mask and must agree with it for the expected colours to hold.
    // The three colour masks must not be zero, nor the alpha mask when `alphas` has entries,
    // because the shifts are counted from their lowest set bit. With `alpha_counts` false the
    // levels are stored in the file but the pixels are expected opaque.
    std::vector<uint32_t> pixels;
    BmpFixture f{{}, width, height, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t stored = 0;
            std::array<uint8_t, 3> colour{};
            for (std::size_t c = 0; c < 3; ++c) {
                const uint32_t mask = layout.masks[c];
                const uint32_t max = (uint32_t{1} << bits[c]) - 1;
                const uint32_t v = noise(x, y, static_cast<uint32_t>(c) + 3) % (max + 1);
                // Moves the value up to the mask's lowest bit: 0x07E0 has five zeros below it, so
                // 1 is stored as 0x0020. The `& mask` matters for the deliberately bad masks,
                // where `bits` can claim more than the mask holds.
                stored |= (v << std::countr_zero(mask)) & mask;
                colour[c] = widen(v, bits[c]);
            }
            // Bits outside every mask carry junk that must be ignored.
            uint32_t used = layout.masks[0] | layout.masks[1] | layout.masks[2] | layout.masks[3];
            // A 16-bit pixel has nothing above bit 15, so junk is kept to the lower half. With the
            // 5-5-5 masks and no alpha just bit 15 is left for it.
            if (layout.bit_count == 16) used |= 0xFFFF0000u;
            stored |= noise(x, y, 9) & ~used;
            uint8_t alpha = 255;
            if (!alphas.empty()) {
                // The level depends on x + y, so it changes from pixel to pixel along a row and
                // from row to row, and a 13-pixel row meets all of a list of four.
                const uint32_t a = alphas[static_cast<std::size_t>(x + y) % alphas.size()];
                stored |= a << std::countr_zero(layout.masks[3]);
                if (alpha_counts) alpha = widen(a, bits[3]);
            }
            pixels.push_back(stored);
            // Colour is widened first and composited second, on 8-bit values; an opaque pixel goes
            // through the same call with 255.
            for (uint8_t c : colour) f.expected.push_back(over_white(c, alpha));
        }
    }
    f.file = make_bmp(layout, width, height, pixels);
    return f;
}

// The small helpers from here on take a layout by value and return the changed copy, so that table
// entries can nest them, as in colours_used(top_down(layout(40, 8)), 200).
BmpLayout layout(uint32_t header_size, uint16_t bit_count, uint32_t compression = 0) {
    BmpLayout l;
    l.header_size = header_size;
    l.bit_count = bit_count;
    l.compression = compression;
    return l;
}

// The masks reach the file only where the header or the compression has a place for them. For a
// plain 40-byte header they serve just to build the pixel values, which must then follow the
// format's default layout.
BmpLayout with_masks(BmpLayout l, std::array<uint32_t, 4> masks) {
    l.masks = masks;
    return l;
}

BmpLayout top_down(BmpLayout l) {
    l.top_down = true;
    return l;
}

// Sets the count in the header only. The palette is not shortened, so the caller has to give
// palette_fixture the same number.
BmpLayout colours_used(BmpLayout l, uint32_t count) {
    l.colours_used = count;
    return l;
}

// Run-length data with a delta, an early end of line and an early end of
// bitmap; pixels it does not reach are white.
BmpFixture rle8_with_gaps() {
    // The stream is written by hand, because rle_encode makes no deltas, no early ends and no runs
    // past the edge.
    BmpLayout l = layout(40, 8, 1);
    l.palette = make_palette(4);
    const Bytes data = {
        3, 1,           // bottom row: three of colour 1
        0, 2, 4, 1,     // delta: four right, one up
        2, 2,           // second row from the bottom, x 7..8: colour 2
        0, 0,           // end of line
        0, 3, 3, 0, 1, 0,  // third row: literal 3, 0, 1 (padded)
        20, 2,          // a run past the right edge is cut at the edge
        0, 1,           // end of bitmap: the top two rows stay white
    };
    // Starts from an all-white picture, so that just the pixels the stream reaches have to be set
    // below.
    BmpFixture f{make_bmp_with_data(l, width, height, data), width, height,
                 Bytes(static_cast<std::size_t>(width * height * 3), 255)};
    // Rows are counted from the bottom, as the stream does, while `expected` starts at the top:
    // stored row 0 of five is row 4, and its first byte is at (4 * 13 + 0) * 3 = 156.
    const auto set = [&](int32_t x, int32_t stored_row, std::size_t index) {
        const auto at = static_cast<std::size_t>(((height - 1 - stored_row) * width + x) * 3);
        for (std::size_t c = 0; c < 3; ++c) f.expected[at + c] = l.palette[index][c];
    };
    for (int32_t x = 0; x < 3; ++x) set(x, 0, 1);
    set(7, 1, 2);
    set(8, 1, 2);
    set(0, 2, 3);
    set(1, 2, 0);
    set(2, 2, 1);
    // Ten of the run's 20 pixels fit between x = 3 and the edge. The other ten must not appear on
    // the next row.
    for (int32_t x = 3; x < width; ++x) set(x, 2, 2);
    return f;
}

// Holds a function instead of a finished file, so a fixture is built only when a test asks for it.
struct NamedFixture {
    const char* name;
    std::function<BmpFixture()> make;
};

const std::vector<NamedFixture>& good_fixtures() {
    // Built on the first call and kept. Both the layout test and the mutation run walk this list,
    // so a new entry is covered by both.
    static const std::vector<NamedFixture> fixtures = {
        {"pal1_info", [] { return palette_fixture(layout(40, 1), 2); }},
        {"pal4_core", [] { return palette_fixture(layout(12, 4), 16); }},
        {"pal4_v5_few_colours", [] { return palette_fixture(colours_used(layout(124, 4), 11), 11); }},
        {"pal8_top_down", [] { return palette_fixture(colours_used(top_down(layout(40, 8)), 200), 200); }},
        {"pal8_os2_v2_short_header", [] { return palette_fixture(layout(16, 8), 256); }},
        {"pal8_os2_v2_full_header", [] { return palette_fixture(layout(64, 8), 256); }},
        {"rgb24_info", [] { return rgb24_fixture(layout(40, 24)); }},
        {"rgb24_core", [] { return rgb24_fixture(layout(12, 24)); }},
        {"rgb24_v4_top_down", [] { return rgb24_fixture(top_down(layout(108, 24))); }},
        {"rgb16_555_default",
         [] { return masked_fixture(with_masks(layout(40, 16), {0x7C00, 0x03E0, 0x001F, 0}), {5, 5, 5, 0}, {}); }},
        {"rgb16_565_fields_after_header",
         [] { return masked_fixture(with_masks(layout(40, 16, 3), {0xF800, 0x07E0, 0x001F, 0}), {5, 6, 5, 0}, {}); }},
        {"argb16_4444_v4",
         [] { return masked_fixture(with_masks(layout(108, 16, 3), {0x0F00, 0x00F0, 0x000F, 0xF000}), {4, 4, 4, 4}, {0, 15, 7}); }},
        {"xrgb32_plain",
         [] { return masked_fixture(with_masks(layout(40, 32), {0xFF0000, 0xFF00, 0xFF, 0}), {8, 8, 8, 0}, {}); }},
        {"argb32_v5",
         [] { return masked_fixture(with_masks(layout(124, 32, 3), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), {8, 8, 8, 8}, {0, 255, 128, 1}); }},
        {"argb32_v5_alpha_all_zero",
         [] { return masked_fixture(with_masks(layout(124, 32, 3), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), {8, 8, 8, 8}, {0}, false); }},
        {"rgb32_10bit_alpha_fields_after_header",
         [] { return masked_fixture(with_masks(layout(40, 32, 6), {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}), {10, 10, 10, 2}, {3, 0}); }},
        {"bgr32_v2_top_down",
         [] { return masked_fixture(with_masks(top_down(layout(52, 32, 3)), {0xFF, 0xFF00, 0xFF0000, 0}), {8, 8, 8, 0}, {}); }},
        {"rle8", [] { return palette_fixture(layout(40, 8, 1), 9); }},
        {"rle4", [] { return palette_fixture(layout(40, 4, 2), 16); }},
        {"rle4_v5", [] { return palette_fixture(layout(124, 4, 2), 5); }},
        {"rle8_gaps", rle8_with_gaps},
    };
    return fixtures;
}

// GoogleTest finds this by argument-dependent lookup and shows the fixture's name in messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const NamedFixture& fixture, std::ostream* os) { *os << fixture.name; }

class BmpLayouts : public testing::TestWithParam<NamedFixture> {};

TEST_P(BmpLayouts, RowsEqualTheSourcePixels) {
    const BmpFixture f = GetParam().make();
    MemoryInput input(f.file);
    MemorySink sink;
    const PlugResult result = convert_bmp(input, sink);
    // Stops here on a refusal, with the error's number and detail in the message; the rows would
    // have nothing to be compared with.
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.error) << " " << result.detail;
    EXPECT_TRUE(sink.all_rows());
    EXPECT_EQ(sink.width, f.width);
    EXPECT_EQ(sink.height, f.height);
    EXPECT_EQ(sink.rgb, f.expected);
}

// Fixture names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(AllLayouts, BmpLayouts, testing::ValuesIn(good_fixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that must be refused, with the exact error expected: a refusal for some other reason also
// counts as a failure.
struct BrokenFile {
    const char* name;
    std::function<Bytes()> make;
    PlugError error;
    // Whether the fault shows only in the pixel data as it is decoded; any
    // other is refused before the output is begun.
    bool found_while_decoding = false;
};

// Sound files for the cases below to damage in one place. The pixels start at 14 + 40 + 256 * 4 =
// 1078 in this one and at 54 in the 24-bit one, which is 54 + 5 * 40 = 254 bytes long.
Bytes base_pal8() { return palette_fixture(layout(40, 8), 256).file; }
Bytes base_rgb24() { return rgb24_fixture(layout(40, 24)).file; }

// Works on its own copy and returns it, so calls can be nested to change several fields. All four
// bytes from `at` on must exist already.
Bytes patched32(Bytes file, std::size_t at, uint32_t value) {
    put_le32(file, at, value);
    return file;
}

Bytes patched16(Bytes file, std::size_t at, uint16_t value) {
    put_le16(file, at, value);
    return file;
}

// Meant for sizes below the file's own; a larger one would lengthen the file with zeros.
Bytes cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

TEST(BmpReader, RefusesBrokenFiles) {
    // Width 32768 is expected to be too large, while height 32767 gets past the size check and
    // fails for want of data, so the limit is tested from both sides. The overlapping masks 0xF800
    // and 0x0FE0 share bit 11. In the last case 24 is where a 12-byte header keeps its bit count,
    // 14 + 4 + 2 + 2 + 2, and not the offset named for the longer headers.
    const std::vector<BrokenFile> cases = {
        {"empty", [] { return Bytes{}; }, PlugError::bad_magic},
        {"other magic", [] { Bytes f = base_rgb24(); f[1] = 'A'; return f; }, PlugError::bad_magic},
        {"header cut", [] { return cut(base_rgb24(), 30); }, PlugError::truncated},
        {"palette cut", [] { return cut(base_pal8(), 14 + 40 + 100); }, PlugError::truncated},
        {"pixels cut", [] { Bytes f = base_rgb24(); return cut(f, f.size() - 5); }, PlugError::truncated},
        {"width zero", [] { return patched32(base_rgb24(), bmp_width_at, 0); }, PlugError::bad_size},
        {"width negative", [] { return patched32(base_rgb24(), bmp_width_at, 0xFFFFFFF0u); }, PlugError::bad_size},
        {"height zero", [] { return patched32(base_rgb24(), bmp_height_at, 0); }, PlugError::bad_size},
        {"width 32768", [] { return patched32(base_rgb24(), bmp_width_at, 32768); }, PlugError::too_large},
        {"height 40000 top-down", [] { return patched32(base_rgb24(), bmp_height_at, static_cast<uint32_t>(-40000)); }, PlugError::too_large},
        {"height most negative", [] { return patched32(base_rgb24(), bmp_height_at, 0x80000000u); }, PlugError::too_large},
        {"tall with no data", [] { return patched32(base_rgb24(), bmp_height_at, 32767); }, PlugError::truncated},
        {"palette index beyond the colours used",
         [] { BmpLayout l = colours_used(layout(40, 8), 4); l.palette = make_palette(4);
              // Indices 0 and 3 are inside the four colours and 4 is the first outside. The
              // headers are sound, so the output is begun before the error shows.
              return make_bmp(l, 3, 1, {0, 3, 4}); }, PlugError::palette_index, true},
        {"palette shorter than 1-bit indices",
         [] { BmpLayout l = colours_used(layout(40, 1), 1); l.palette = make_palette(1);
              // One bit can say 0 or 1, but the palette has only entry 0; the second pixel is the
              // bad one.
              return make_bmp(l, 3, 1, {0, 1, 0}); }, PlugError::palette_index, true},
        {"rle palette index",
         [] { BmpLayout l = layout(40, 8, 1); l.palette = make_palette(4);
              // Two pixels of colour 1 decode, then a run of colour 9 meets a palette of four.
              return make_bmp_with_data(l, 4, 1, {2, 1, 2, 9, 0, 1}); }, PlugError::palette_index, true},
        {"rle cut before the end",
         [] { BmpLayout l = layout(40, 8, 1); l.palette = make_palette(4);
              // The first row is complete with its end of line. The lone 2 after it is half a
              // code: a run length without its colour.
              return make_bmp_with_data(l, 4, 2, {4, 1, 0, 0, 2}); }, PlugError::truncated, true},
        {"rle literal cut",
         [] { BmpLayout l = layout(40, 4, 2); l.palette = make_palette(4);
              // Announces seven 4-bit pixels, which need four bytes, and supplies one.
              return make_bmp_with_data(l, 8, 1, {0, 7, 0x12}); }, PlugError::truncated, true},
        {"2 bits per pixel", [] { return patched16(base_pal8(), bmp_bit_count_at, 2); }, PlugError::unsupported},
        {"64 bits per pixel", [] { return patched16(base_rgb24(), bmp_bit_count_at, 64); }, PlugError::unsupported},
        {"embedded JPEG", [] { return patched16(patched32(base_rgb24(), bmp_compression_at, 4), bmp_bit_count_at, 0); },
         PlugError::unsupported},
        {"embedded PNG", [] { return patched32(base_rgb24(), bmp_compression_at, 5); }, PlugError::unsupported},
        {"RLE8 on 24 bits", [] { return patched32(base_rgb24(), bmp_compression_at, 1); }, PlugError::bad_header},
        {"bit fields on 24 bits", [] { return patched32(base_rgb24(), bmp_compression_at, 3); }, PlugError::bad_header},
        {"OS/2 Huffman", [] { return patched32(palette_fixture(layout(64, 8), 4).file, bmp_compression_at, 3); }, PlugError::unsupported},
        {"mask with a gap",
         [] { return masked_fixture(with_masks(layout(56, 32, 3), {0xF0F000, 0xFF00, 0xFF, 0}), {8, 8, 8, 0}, {}).file; }, PlugError::bad_header},
        {"masks overlap",
         [] { return masked_fixture(with_masks(layout(56, 16, 3), {0xF800, 0x0FE0, 0x001F, 0}), {5, 6, 5, 0}, {}).file; }, PlugError::bad_header},
        {"mask wider than the pixel",
         [] { return masked_fixture(with_masks(layout(56, 16, 3), {0xF8000, 0x07E0, 0x001F, 0}), {5, 6, 5, 0}, {}).file; }, PlugError::bad_header},
        {"pixel data inside the header", [] { return patched32(base_rgb24(), bmp_pixel_offset_at, 20); }, PlugError::bad_header},
        {"header size 200", [] { return patched32(base_rgb24(), bmp_header_size_at, 200); }, PlugError::unsupported},
        {"16 bits in an OS/2 1.x header", [] { return patched16(rgb24_fixture(layout(12, 24)).file, 24, 16); }, PlugError::bad_header},
    };
    for (const BrokenFile& c : cases) {
        // Names the case in every failure message below, as all the cases share these lines and
        // the loop goes on after a failed check.
        SCOPED_TRACE(c.name);
        const Bytes file = c.make();
        MemoryInput input(file);
        MemorySink sink;
        const PlugResult result = convert_bmp(input, sink);
        EXPECT_EQ(result.error, c.error) << result.detail;
        EXPECT_FALSE(sink.misuse);
        // Faults in the headers must be found before the sink is told of any picture; faults in
        // the pixel data can show only after that, when it has been begun once.
        EXPECT_EQ(sink.begin_calls, c.found_while_decoding ? 1 : 0);
    }
}

TEST(BmpReader, MutatedFilesEitherConvertWhollyOrFail) {
    // A fixed seed makes the run repeatable, so a failing mutant can be produced again.
    test::Random rng(20240531);
    MutationTally tally;
    // Adapts convert_bmp to the shape the shared mutation code calls. The result is present for
    // each mutant, as the reader runs in process and returns one every time.
    const MutantConverter convert = [](const Bytes& file, CountingSink& sink) {
        MemoryInput input(file);
        return std::optional(convert_bmp(input, sink));
    };
    for (const NamedFixture& fixture : good_fixtures()) {
        // Headers are where most of the decisions are made.
        ASSERT_NO_FATAL_FAILURE(tally.run(fixture.name, fixture.make().file, 250, rng, 0, 70, convert));
    }
    // Asked once after the loop, over the mutants of all fixtures together.
    tally.expect_both_outcomes();
}

}  // namespace
}  // namespace zr::test

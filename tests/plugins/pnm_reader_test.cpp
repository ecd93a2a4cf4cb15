// PNM_PLUG's reader, in process: P1 to P7, ASCII and binary, maxval 1 to
// 65535, comments wherever the formats allow them, against the source
// samples; the refusals of broken headers and samples; and a bounded
// mutation run.
#include <gtest/gtest.h>

#include <string>

#include "pnm/pnm_reader.h"
#include "support.h"
#include "support/random.h"

namespace zr::test {
namespace {

// Tests the PNM reader on images whose pixels are known. header_of writes the header of a case,
// and make_case adds noise samples in the case's format while working out the RGB the reader must
// deliver. PnmLayouts compares the two; the other tests check the error for hand-written broken
// files and run random mutants of the case table. Apart from one missing path, input comes from
// memory, so no files are written.
struct PnmCase {
    const char* name = "";
    int format = 6;  // 1..7
    uint32_t maxval = 255;
    std::string tuple_type;  // P7; its depth follows from it, or from `depth` when empty
    bool commented = false;  // comments in every place the format allows
    int32_t width = 7;
    int32_t height = 5;
    int depth = 0;
};

void PrintTo(const PnmCase& c, std::ostream* os) { *os << c.name; }

// An explicit depth wins over the format and the tuple type. What is not named here, such as
// GRAYSCALE, BLACKANDWHITE and the plain grey and bit formats, has one channel.
int depth_of(const PnmCase& c) {
    if (c.depth != 0) return c.depth;
    if (c.format == 3 || c.format == 6 || c.tuple_type == "RGB") return 3;
    if (c.tuple_type == "RGB_ALPHA") return 4;
    if (c.tuple_type == "GRAYSCALE_ALPHA") return 2;
    return 1;
}

std::string header_of(const PnmCase& c) {
    const std::string w = std::to_string(c.width);
    const std::string h = std::to_string(c.height);
    const std::string m = std::to_string(c.maxval);
    const std::string depth = std::to_string(depth_of(c));
    const std::string tuple = c.tuple_type.empty() ? std::string() : "TUPLTYPE " + c.tuple_type + "\n";
    // P1 and P4 have no maxval field, so writing one would make it part of the samples.
    const bool bits = c.format == 1 || c.format == 4;
    std::string header;
    if (c.format == 7) {
        // The commented form also varies what the format leaves free: HEIGHT comes before WIDTH, a
        // tab separates a value, blanks trail, an empty line appears, and TUPLTYPE comes before
        // MAXVAL instead of after it.
        header = c.commented ? "P7\n# made by a test\n  HEIGHT\t" + h + "  \n\nWIDTH " + w + "\n  # indented\nDEPTH " +
                                   depth + "\n" + tuple + "MAXVAL " + m + "\n"
                             : "P7\nWIDTH " + w + "\nHEIGHT " + h + "\nDEPTH " + depth + "\nMAXVAL " + m + "\n" + tuple;
        // Samples begin right after this newline, so nothing may follow it in the header.
        header += "ENDHDR\n";
        return header;
    }
    header = "P";
    header += std::to_string(c.format);
    if (!c.commented) {
        header += "\n" + w + " " + h + "\n";
        if (!bits) header += m + "\n";
        return header;
    }
    // A comment may touch a field and may be the one blank that ends the header.
    header += "# after the magic\n" + w + "#touching\n\t# a line of its own\n " + h;
    // Uses CR and LF as the blank before maxval. For P1 and P4 the closing comment touches the
    // height instead.
    if (!bits) header += "\r\n" + m;
    header += "#ending the header\n";
    return header;
}

struct MadePnm {
    Bytes file;
    Bytes expected;
};

// Lays out the file as header, samples and a second image. Binary samples go straight into the
// file, while ASCII ones gather in text and are appended after the loops.
MadePnm make_case(const PnmCase& c) {
    const int depth = depth_of(c);
    const bool alpha = depth == 2 || depth == 4;
    const bool ascii = c.format <= 3;
    const bool ink = c.format == 1 || c.format == 4;
    // Bit formats ignore the case's maxval, which stays at its default of 255 there.
    const uint32_t max = ink ? 1 : c.maxval;
    const std::string header = header_of(c);
    MadePnm made{Bytes(header.begin(), header.end()), {}};
    std::string text;
    for (int32_t y = 0; y < c.height; ++y) {
        uint8_t bits = 0;
        for (int32_t x = 0; x < c.width; ++x) {
            std::array<uint32_t, 4> v{};
            for (int k = 0; k < depth; ++k) v[k] = noise(x, y, static_cast<uint32_t>(k)) % (max + 1);
            // The extremes of the range, and of alpha, on every row.
            if (x == 0) v[0] = max;
            if (x == 1) v[0] = 0;
            // By column, remainder 0 is fully transparent, 1 fully opaque, and 2 keeps the noise.
            // This comes after the colour extremes, so both are present in a row.
            if (alpha && x % 3 < 2) v[depth - 1] = x % 3 == 0 ? 0 : max;
            for (int k = 0; k < depth; ++k) {
                if (ascii) {
                    // P1 bits may run together; the rest need blanks.
                    text += std::to_string(v[k]);
                    // Even rows of P1 have blanks between bits and odd rows have none, so both
                    // spellings occur in one file.
                    if (c.format != 1 || y % 2 == 0) text += ' ';
                } else if (c.format == 4) {
                    // The leftmost pixel goes to the top bit: x = 0 shifts by 7, x = 7 by 0.
                    bits = static_cast<uint8_t>(bits | v[k] << (7 - x % 8));
                    // A byte is written when full or at the end of the row, as each row starts on
                    // a new byte.
                    if (x % 8 == 7 || x == c.width - 1) {
                        // Pad bits are set, and must be ignored.
                        if (x % 8 != 7) bits = static_cast<uint8_t>(bits | ((1u << (7 - x % 8)) - 1));
                        made.file.push_back(bits);
                        bits = 0;
                    }
                } else if (max > 255) {
                    made.file.push_back(static_cast<uint8_t>(v[k] >> 8));
                    made.file.push_back(static_cast<uint8_t>(v[k]));
                } else {
                    made.file.push_back(static_cast<uint8_t>(v[k]));
                }
            }
            if (ink) {
                // In the bit formats 1 is black and 0 white, the reverse of grey samples.
                const uint8_t grey = v[0] == 1 ? 0 : 255;
                made.expected.insert(made.expected.end(), {grey, grey, grey});
                continue;
            }
            const uint8_t a = alpha ? to8(v[depth - 1], max) : 255;
            // With one or two channels, channel 0 serves for all three colours, and a second
            // channel is alpha only.
            for (int k = 0; k < 3; ++k) made.expected.push_back(over_white(to8(v[depth <= 2 ? 0 : k], max), a));
        }
        // The line end also separates the last sample of a row from the first of the next, and the
        // comment on the first row falls among the samples, not in the header.
        if (ascii) text += c.commented && y == 0 ? "# between rows\n" : "\n";
    }
    // Adds nothing for binary formats, whose text is empty.
    made.file.insert(made.file.end(), text.begin(), text.end());
    // A second image after the first is left alone.
    const std::string second = "P5\n1 1\n255\n\x01";
    made.file.insert(made.file.end(), second.begin(), second.end());
    return made;
}

PnmCase pnm(const char* name, int format, uint32_t maxval = 255) {
    PnmCase c;
    c.name = name;
    c.format = format;
    c.maxval = maxval;
    return c;
}

// A depth of 0 leaves it to depth_of; a case with an empty tuple type must give it here unless one
// channel is meant.
PnmCase pam(const char* name, uint32_t maxval, std::string tuple_type, int depth = 0) {
    PnmCase c = pnm(name, 7, maxval);
    c.tuple_type = std::move(tuple_type);
    c.depth = depth;
    return c;
}

// Takes and returns the case by value, as sized does, so that the two can be nested.
PnmCase commented(PnmCase c) {
    c.commented = true;
    return c;
}

PnmCase sized(PnmCase c, int32_t width, int32_t height) {
    c.width = width;
    c.height = height;
    return c;
}

// Used by the layout test and the mutation run. Names must be unique and fit for test names. The
// P4 widths cover a row ending mid-byte (13) and one that fills its bytes exactly (16).
std::vector<PnmCase> pnm_cases() {
    return {
        pnm("p1", 1),
        commented(pnm("p1_commented", 1)),
        sized(pnm("p4_13_wide", 4), 13, 3),
        sized(commented(pnm("p4_commented", 4)), 16, 2),
        pnm("p2_maxval_1023", 2, 1023),
        commented(pnm("p2_maxval_65535_commented", 2, 65535)),
        pnm("p3_maxval_255", 3),
        pnm("p3_maxval_1", 3, 1),
        pnm("p5_maxval_1", 5, 1),
        pnm("p5_maxval_255", 5),
        pnm("p5_maxval_1023", 5, 1023),
        pnm("p5_maxval_65535", 5, 65535),
        pnm("p6_maxval_255", 6),
        pnm("p6_maxval_256", 6, 256),
        commented(pnm("p6_maxval_1023_commented", 6, 1023)),
        pnm("p6_maxval_65535", 6, 65535),
        pam("pam_grayscale", 255, "GRAYSCALE"),
        pam("pam_grayscale_alpha_65535", 65535, "GRAYSCALE_ALPHA"),
        pam("pam_rgb_1023", 1023, "RGB"),
        commented(pam("pam_rgb_alpha_commented", 255, "RGB_ALPHA")),
        pam("pam_blackandwhite", 1, "BLACKANDWHITE"),
        pam("pam_without_tuple_type", 4095, "", 4),
    };
}

class PnmLayouts : public testing::TestWithParam<PnmCase> {};

TEST_P(PnmLayouts, RowsEqualTheSourcePixels) {
    const PnmCase& c = GetParam();
    const MadePnm made = make_case(c);
    MemoryInput input(made.file);
    MemorySink sink;
    const PlugResult result = convert_pnm(input, sink);
    // Fatal, like the checks after it, because the loop reads the sink's pixels by the expected
    // count.
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.error) << " " << result.detail;
    ASSERT_TRUE(sink.all_rows());
    ASSERT_EQ(sink.width, c.width);
    ASSERT_EQ(sink.height, c.height);
    for (std::size_t i = 0; i < made.expected.size(); ++i) {
        ASSERT_EQ(sink.rgb[i], made.expected[i]) << "pixel " << i / 3 << " channel " << i % 3;
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, PnmLayouts, testing::ValuesIn(pnm_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A string made from a literal ends at its first zero byte, so the samples in the cases below
// contain none.
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(PnmReader, RefusesBrokenFiles) {
    struct Case {
        const char* what;
        Bytes file;
        PlugError error;
    };
    // Leaves out DEPTH, MAXVAL and ENDHDR, so that each case can add its own faulty or incomplete
    // rest.
    const std::string pam_head = "P7\nWIDTH 2\nHEIGHT 1\n";
    // The cut samples fall short by a little: 2 x 2 RGB needs 12 bytes and has 9, and two rows of
    // 9 bits need 4 bytes and have 3. The binary sample case holds 0x03E8 = 1000, which equals
    // maxval and is fine, then 0x03E9 = 1001, which is not. A width of 25 digits fits no built-in
    // integer, yet must be reported as too large and not wrap round to a small number.
    const std::vector<Case> cases = {
        {"empty", {}, PlugError::bad_magic},
        {"P8", bytes("P8\n1 1\n255\n\x01\x01\x01"), PlugError::bad_magic},
        {"lower-case p", bytes("p6\n1 1\n255\n\x01\x01\x01"), PlugError::bad_magic},
        {"maxval 0", bytes("P5 1 1 0\n1"), PlugError::bad_header},
        {"maxval 65536", bytes("P5 1 1 65536\n12"), PlugError::bad_header},
        {"no width", bytes("P6 x 1 255\n"), PlugError::bad_header},
        {"a letter after the width", bytes("P6 2x 1 255\n"), PlugError::bad_header},
        {"zero width", bytes("P6 0 1 255\n"), PlugError::bad_size},
        {"40000 wide", bytes("P6 40000 1 255\n"), PlugError::too_large},
        {"a width of 25 digits", bytes("P5 9999999999999999999999999 1 255\n"), PlugError::too_large},
        {"header cut", bytes("P6 4 4"), PlugError::truncated},
        {"header cut in a comment", bytes("P6 4 4 # no end"), PlugError::truncated},
        {"binary samples cut", bytes("P6 2 2 255\n123456789"), PlugError::truncated},
        {"bits cut", bytes("P4 9 2\n\xff\xff\xff"), PlugError::truncated},
        {"ASCII samples cut", bytes("P2 2 2 255\n1 2 3"), PlugError::truncated},
        {"binary sample above maxval", bytes("P5 2 1 1000\n\x03\xe8\x03\xe9"), PlugError::decode},
        {"ASCII sample above maxval", bytes("P2 2 1 255\n255 256\n"), PlugError::decode},
        {"a letter among ASCII samples", bytes("P3 1 1 255\n1 2 x\n"), PlugError::decode},
        {"a sign among ASCII samples", bytes("P2 1 1 255\n-1\n"), PlugError::decode},
        {"P1 bit 2", bytes("P1 2 1\n0 2\n"), PlugError::decode},
        {"PAM without HEIGHT", bytes("P7\nWIDTH 2\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01\x02"), PlugError::bad_header},
        {"PAM without ENDHDR", bytes(pam_head + "DEPTH 1\nMAXVAL 255\n"), PlugError::truncated},
        {"PAM unknown line", bytes(pam_head + "DEPTH 1\nMAXVAL 255\nCOLOUR red\nENDHDR\n\x01\x02"), PlugError::bad_header},
        {"PAM value not a number", bytes(pam_head + "DEPTH one\nMAXVAL 255\nENDHDR\n\x01\x02"), PlugError::bad_header},
        {"PAM CMYK", bytes(pam_head + "DEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n12345678"), PlugError::unsupported},
        {"PAM RGB of depth 4", bytes(pam_head + "DEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n12345678"), PlugError::bad_header},
        {"PAM depth 5 without a type", bytes(pam_head + "DEPTH 5\nMAXVAL 255\nENDHDR\n1234567890"), PlugError::unsupported},
        {"PAM line over 1024 bytes", bytes(pam_head + "TUPLTYPE " + std::string(1100, 'A') + "\nENDHDR\n"), PlugError::bad_header},
        {"PAM maxval 0", bytes(pam_head + "DEPTH 1\nMAXVAL 0\nENDHDR\n\x01\x02"), PlugError::bad_header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryInput input(c.file);
        CountingSink sink;
        const PlugResult result = convert_pnm(input, sink);
        // Not fatal, so that one wrong error code does not hide the cases after it; the trace
        // names the case.
        EXPECT_EQ(result.error, c.error) << result.detail;
        // Must hold even when the reader fails partway through the samples.
        EXPECT_FALSE(sink.misuse);
    }
    MemorySink sink;
    EXPECT_EQ(convert_pnm_file("/nonexistent/x.ppm", sink).error, PlugError::open_input);
}

TEST(PnmReader, MutatedFilesEitherConvertWhollyOrFail) {
    test::Random rng(9157);
    MutationTally tally;
    // Needs no temporary directory, unlike its PNG counterpart, because the reader takes its input
    // from memory.
    const MutantConverter convert = [](const Bytes& file, CountingSink& sink) {
        MemoryInput input(file);
        return std::optional(convert_pnm(input, sink));
    };
    for (const PnmCase& c : pnm_cases()) {
        // make_case puts the header first in the file, so its length is also the offset of the
        // first sample. The PNG run passes the whole file size here.
        ASSERT_NO_FATAL_FAILURE(tally.run(c.name, make_case(c).file, 150, rng, 0, header_of(c).size(), convert));
    }
    // Comes after the loop because the tally gathers over all cases, not one at a time.
    tally.expect_both_outcomes();
}

}  // namespace
}  // namespace zr::test

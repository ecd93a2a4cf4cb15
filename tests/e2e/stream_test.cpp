// The JPEG stream zr writes, checked byte by byte: segment order, APP0, DQT
// from the quality model, SOF0/SOS/DRI, the Huffman tables, restart markers
// and the trailer.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "jpeg_tools.h"

namespace zr::e2e {
namespace {

// Encodes img as A.RGB with the options and returns the output bytes.
Bytes encode(const Image& img, std::vector<std::string> options, const Environment& env = {}) {
    // Each call works in a directory of its own, so two encodes compared in one test cannot pick
    // up each other's files.
    TempDir dir;
    write_rgb_input(dir.path(), "A", img);
    options.push_back("A");
    const RunResult r = run_zr(dir, options, env);
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void. A
    // failed run is recorded here and handed to the caller as empty bytes.
    EXPECT_EQ(r.exit_code, 0) << show(r.out) << show(r.err);
    if (r.exit_code != 0 || !fs::exists(dir / "A.JPG")) return {};
    return read_file(dir / "A.JPG");
}

// Marker, length and payload as they stand in the file.
Bytes whole(const Segment* seg) {
    // An absent segment becomes empty bytes, so a comparison with the expected bytes fails with a
    // message where a null pointer would crash.
    if (seg == nullptr) return {};
    // The length field counts its own two bytes but not the marker: the 14 payload bytes of a bare
    // APP0 give 16, stored high byte first as 00 10.
    const std::size_t len = seg->payload.size() + 2;
    Bytes b = {0xFF, seg->marker, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len & 0xFF)};
    b.insert(b.end(), seg->payload.begin(), seg->payload.end());
    return b;
}

// The eleven bytes expected after the EOI marker, with no terminating zero.
const Bytes trailer = {'l', 'u', 'm', '/', 't', 'i', 'k', '/', 'D', 'O', 'S'};

// The layout string is both the expected value and the text by which a failing case is printed.
struct LayoutCase {
    std::vector<std::string> options;
    std::string layout;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.layout; }

class SegmentOrder : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SegmentOrder, FollowsTheFixedLayoutAndEndsWithTheTrailer) {
    const Bytes jpeg = encode(gradient(40, 24), GetParam().options);
    const JpegStream s = parse_jpeg(jpeg);
    // A stream that did not parse stops the test here, since the fields compared below mean
    // something only after a complete parse.
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.layout(), GetParam().layout);
    EXPECT_TRUE(s.has_eoi);
    EXPECT_EQ(s.trailer, trailer);
}

// Grey output needs two Huffman tables where colour needs four. COM goes between APP0 and DQT, DRI
// directly before SOS, and neither -2 nor -p adds a segment of its own. The last case combines the
// options to show that these places do not shift.
INSTANTIATE_TEST_SUITE_P(
    Options, SegmentOrder,
    ::testing::Values(LayoutCase{{}, "SOI APP0 DQT SOF0 DHT DHT DHT DHT SOS"},
                      LayoutCase{{"-b"}, "SOI APP0 DQT SOF0 DHT DHT SOS"},
                      LayoutCase{{"-r"}, "SOI APP0 DQT SOF0 DHT DHT DHT DHT DRI SOS"},
                      LayoutCase{{"-i"}, "SOI APP0 COM DQT SOF0 DHT DHT DHT DHT SOS"},
                      LayoutCase{{"-2"}, "SOI APP0 DQT SOF0 DHT DHT DHT DHT SOS"},
                      LayoutCase{{"-2", "-r", "-p", "-i", "-s4", "-b"}, "SOI APP0 COM DQT SOF0 DHT DHT DRI SOS"}));

TEST(App0, WithoutPreviewIsTheBareJfifHeader) {
    const JpegStream s = parse_jpeg(encode(gradient(17, 9), {}));
    ASSERT_EQ(s.error, "");
    const Bytes expected = {0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00,
                            0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(whole(s.first(0xE0)), expected);
    // Offset 2 is directly behind the two bytes of SOI, where JFIF wants its header.
    EXPECT_EQ(s.first(0xE0)->offset, 2u);
}

using Matrix = std::array<int, 64>;  // natural order, row v, column u

// Entry k of the result is the natural-order value at index zigzag[k]. For k = 10 that is index
// 32, row 4 and column 0, which is 16 in lum50. Values must fit in a byte, as the cast would
// silently drop the higher bits.
Bytes zigzag_bytes(const Matrix& natural) {
    static constexpr std::array<int, 64> zigzag = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    Bytes b;
    for (int k = 0; k < 64; ++k) b.push_back(static_cast<uint8_t>(natural[static_cast<std::size_t>(zigzag[k])]));
    return b;
}

Matrix filled(int v) {
    Matrix m;
    m.fill(v);
    return m;
}

// The four tables are written out as numbers and not computed, so the tests do not repeat the
// encoder's arithmetic and any change in its rounding shows up.
const Matrix lum50 = {7,  7,  8,  10, 16, 24, 33, 38, 7,  7,  8,  11, 17, 25, 34, 39, 8,  8,  10, 13, 20, 28,
                      35, 39, 10, 11, 13, 18, 24, 32, 37, 40, 16, 17, 20, 24, 30, 36, 39, 41, 24, 25, 28, 32,
                      36, 39, 40, 41, 33, 34, 35, 37, 39, 40, 41, 42, 38, 39, 39, 40, 41, 41, 42, 42};
const Matrix chroma50 = {11, 11, 12, 16, 24, 37, 50, 58, 11, 11, 13, 17, 25, 38, 50, 58, 12, 13, 15, 20, 30, 42,
                         53, 59, 16, 17, 20, 27, 37, 48, 56, 60, 24, 25, 30, 37, 46, 53, 59, 61, 37, 38, 42, 48,
                         53, 58, 61, 62, 50, 50, 53, 56, 59, 61, 62, 63, 58, 58, 59, 60, 61, 62, 63, 63};
const Matrix lum75 = {4,  4,  4,  5,  6,  9,  11, 13, 4,  4,  4,  5,  7,  9,  11, 13, 4,  4,  5,  6,  7,  10,
                      12, 13, 5,  5,  6,  7,  9,  11, 12, 13, 6,  7,  7,  9,  10, 12, 13, 13, 9,  9,  10, 11,
                      12, 13, 13, 13, 11, 11, 12, 12, 13, 13, 13, 14, 13, 13, 13, 13, 13, 13, 14, 14};
const Matrix chroma75 = {6,  6,  7,  8,  11, 15, 20, 23, 6,  6,  7,  8,  11, 16, 20, 23, 7,  7,  8,  9,  13, 17,
                         21, 24, 8,  8,  9,  12, 15, 19, 22, 24, 11, 11, 13, 15, 19, 22, 23, 24, 15, 16, 17, 19,
                         22, 23, 24, 25, 20, 20, 21, 22, 23, 24, 25, 25, 23, 23, 24, 24, 24, 25, 25, 25};

// This runs no encode: it checks zigzag_bytes and the typed-in lum50 against an independent list,
// because the parameterised tests below build their expected payloads from both.
TEST(Dqt, StoredZigzagListMatchesTheQuality50Table) {
    // The luminance table at quality 50 as stored, in zigzag order.
    const Bytes stored = {7,  7,  7,  8,  7,  8,  10, 8,  8,  10, 16, 11, 10, 11, 16, 24, 17, 13, 13, 17, 24, 33,
                          25, 20, 18, 20, 25, 33, 38, 34, 28, 24, 24, 28, 34, 38, 39, 35, 32, 30, 32, 35, 39, 39,
                          37, 36, 36, 37, 39, 40, 39, 39, 39, 40, 41, 40, 40, 41, 41, 41, 41, 42, 42, 42};
    EXPECT_EQ(zigzag_bytes(lum50), stored);
}

struct DqtCase {
    std::vector<std::string> options;
    Matrix luminance;
    std::optional<Matrix> chrominance;  // absent for grey output
};

void PrintTo(const DqtCase& c, std::ostream* os) {
    for (const auto& a : c.options) *os << a << " ";
}

class Dqt : public ::testing::TestWithParam<DqtCase> {};

TEST_P(Dqt, HoldsTheTablesOfTheQualityModel) {
    const auto& c = GetParam();
    const JpegStream s = parse_jpeg(encode(gradient(16, 8), c.options));
    ASSERT_EQ(s.error, "");
    // Both tables share one segment, so a colour file must not have a second DQT.
    ASSERT_EQ(s.all(0xDB).size(), 1u);
    // Each table is preceded by a byte holding its precision and number: 0 for luminance, 1 for
    // chrominance, both with 8-bit entries. The payload is therefore 65 bytes for grey and 130 for
    // colour.
    Bytes expected = {0};
    const Bytes lum = zigzag_bytes(c.luminance);
    expected.insert(expected.end(), lum.begin(), lum.end());
    if (c.chrominance) {
        expected.push_back(1);
        const Bytes chroma = zigzag_bytes(*c.chrominance);
        expected.insert(expected.end(), chroma.begin(), chroma.end());
    }
    EXPECT_EQ(s.first(0xDB)->payload, expected);
}

// No -q option gives the quality 50 tables. At the ends of the range the tables are flat: 1 is the
// smallest divisor allowed and 255 the largest that an 8-bit entry holds.
INSTANTIATE_TEST_SUITE_P(Qualities, Dqt,
                         ::testing::Values(DqtCase{{}, lum50, chroma50}, DqtCase{{"-b"}, lum50, std::nullopt},
                                           DqtCase{{"-q75"}, lum75, chroma75},
                                           DqtCase{{"-q100"}, filled(1), filled(1)},
                                           DqtCase{{"-q1", "-b"}, filled(255), std::nullopt},
                                           DqtCase{{"-q1"}, filled(255), filled(255)}));

// Both byte strings are complete segments, marker and length included, in the form whole()
// returns.
struct FrameCase {
    std::vector<std::string> options;
    Bytes sof0;
    Bytes sos;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    for (const auto& a : c.options) *os << a << " ";
}

class FrameHeaders : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameHeaders, Sof0AndSosBytes) {
    // 17 x 9 is no multiple of a block in either direction, so the header must carry the true size
    // (00 11 and 00 09) and not one rounded up to whole blocks.
    const JpegStream s = parse_jpeg(encode(gradient(17, 9), GetParam().options));
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(whole(s.first(0xC0)), GetParam().sof0);
    EXPECT_EQ(whole(s.first(0xDA)), GetParam().sos);
}

const Bytes sos_grey = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
// In each component's second byte the high half selects the DC table and the low half the AC
// table: 00 for luminance, 11 for both chrominance components.
const Bytes sos_colour = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
// Only the luminance factors vary, horizontal in the high half and vertical in the low, so 0x21 is
// two blocks across and one down. Both chrominance components stay at 0x11 and use quantisation
// table 1.
Bytes sof0_colour(uint8_t sampling) {
    return {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x09, 0x00, 0x11, 0x03, 0x01,
            sampling, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
}
const Bytes sof0_grey = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x09, 0x00, 0x11, 0x01, 0x01, 0x11, 0x00};

// With a single component there is nothing to subsample, so -s4 together with -b must give the
// same headers as -b alone. The default equals two luminance blocks side by side per MCU.
INSTANTIATE_TEST_SUITE_P(Sampling, FrameHeaders,
                         ::testing::Values(FrameCase{{"-b"}, sof0_grey, sos_grey},
                                           FrameCase{{"-b", "-s4"}, sof0_grey, sos_grey},
                                           FrameCase{{"-s1"}, sof0_colour(0x11), sos_colour},
                                           FrameCase{{}, sof0_colour(0x21), sos_colour},
                                           FrameCase{{"-s4"}, sof0_colour(0x22), sos_colour}));

TEST(Dht, StandardTablesInRecordOrder) {
    for (const bool colour : {false, true}) {
        const JpegStream s = parse_jpeg(encode(gradient(16, 16), colour ? std::vector<std::string>{}
                                                                         : std::vector<std::string>{"-b"}));
        ASSERT_EQ(s.error, "");
        const auto reference = standard_dht_payloads(colour);
        // The first payload byte names the table, class in the high half (0 for DC, 1 for AC) and
        // number in the low. The DC tables thus come before the AC tables, and the same byte is
        // the key into the reference.
        const std::vector<uint8_t> order = colour ? std::vector<uint8_t>{0x00, 0x01, 0x10, 0x11}
                                                  : std::vector<uint8_t>{0x00, 0x10};
        const auto dht = s.all(0xC4);
        ASSERT_EQ(dht.size(), order.size());
        std::size_t total = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(dht[i]->payload, reference.at(order[i])) << "table " << int{order[i]};
            // The 4 adds marker and length field. A DC table takes 4 + 17 + 12 = 33 bytes and an
            // AC table 4 + 17 + 162 = 183, so a pair makes 216 and two pairs 432.
            total += dht[i]->payload.size() + 4;
        }
        EXPECT_EQ(total, colour ? 432u : 216u);
    }
}

// The interval is the number of MCUs in one row. Markers stand between rows, so there is one fewer
// than there are MCU rows.
struct RestartCase {
    int width;
    int height;
    std::vector<std::string> options;
    int interval;
    std::vector<uint8_t> restarts;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " interval " << c.interval; }

class Restarts : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restarts, OneIntervalPerMcuRowWithMarkersInOrder) {
    const auto& c = GetParam();
    const Image img = shapes(c.width, c.height);
    std::vector<std::string> with_r = c.options;
    with_r.push_back("-r");
    const Bytes jpeg = encode(img, with_r);
    const JpegStream s = parse_jpeg(jpeg);
    ASSERT_EQ(s.error, "");
    // The DRI payload is the interval alone, as two bytes with the high one first.
    const Bytes dri = {0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(c.interval >> 8),
                       static_cast<uint8_t>(c.interval & 0xFF)};
    EXPECT_EQ(whole(s.first(0xDD)), dri);
    EXPECT_EQ(s.restarts, c.restarts);
    // Restart markers change the coding, never the image.
    const Decoded with = decode_jpeg(jpeg);
    const Decoded without = decode_jpeg(encode(img, c.options));
    ASSERT_TRUE(with.ok) << with.error;
    // A decoder may get past a misplaced marker with no more than a warning, so an empty warning
    // list is required as well as equal pixels.
    EXPECT_EQ(with.warnings, std::vector<std::string>{});
    EXPECT_EQ(with.pixels, without.pixels);
}

// Ten MCU rows have nine gaps. The marker number counts modulo 8, so the ninth marker is D0 again.
const std::vector<uint8_t> nine_markers = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD0};

// The interval rounds partial MCUs up: 100 pixels are 13 blocks, which gives 7 MCUs at two blocks
// each and 13 with -s1. The grey 17 x 9 image has 3 MCUs in each of 2 rows, hence one marker.
INSTANTIATE_TEST_SUITE_P(
    Grids, Restarts,
    ::testing::Values(RestartCase{100, 80, {}, 7, nine_markers},         // 13 block columns, 2 per MCU
                      RestartCase{100, 160, {"-s4"}, 7, nine_markers},   // 10 rows of 16-row MCUs
                      RestartCase{100, 24, {"-s1"}, 13, {0xD0, 0xD1}},
                      RestartCase{8, 8, {"-b"}, 1, {}},                 // one MCU row: no marker
                      RestartCase{17, 9, {"-b"}, 3, {0xD0}}));

TEST(TwoPass, OptimisedTablesCodeTheSameImage) {
    for (const auto& options : {std::vector<std::string>{}, std::vector<std::string>{"-b"},
                                std::vector<std::string>{"-s4", "-r"}}) {
        SCOPED_TRACE(options.empty() ? "default" : options[0]);
        const Image img = chelsea();
        const Bytes single = encode(img, options);
        std::vector<std::string> two = options;
        two.push_back("-2");
        const Bytes optimised = encode(img, two);
        const JpegStream s = parse_jpeg(optimised);
        ASSERT_EQ(s.error, "");
        // The second pass is over the image and not in the file: the output remains one baseline
        // frame with one scan.
        EXPECT_EQ(s.all(0xC0).size(), 1u);
        EXPECT_EQ(s.all(0xDA).size(), 1u);
        for (const Segment* dht : s.all(0xC4)) {
            // No code of all one bits: the Kraft sum stays below 2^16.
            uint32_t kraft = 0;
            // payload[0] is the table's class and number, so payload[l] counts the codes of length
            // l. Such a code takes 2^(16 - l) of the 65536 sixteen-bit patterns. Two one-bit codes
            // would add up to exactly 65536, with the code 1 in use, and fail.
            for (int l = 1; l <= 16; ++l) kraft += static_cast<uint32_t>(dht->payload[static_cast<std::size_t>(l)]) << (16 - l);
            EXPECT_LT(kraft, 65536u);
        }
        // The first table is luminance DC for grey and colour alike, so the colour reference
        // serves all the option sets. Equal payloads would mean that -2 had kept the standard
        // table.
        EXPECT_NE(s.all(0xC4)[0]->payload, standard_dht_payloads(true).at(0x00));
        EXPECT_LT(optimised.size(), single.size());
        const Decoded a = decode_jpeg(single);
        const Decoded b = decode_jpeg(optimised);
        ASSERT_TRUE(b.ok) << b.error;
        EXPECT_EQ(b.warnings, std::vector<std::string>{});
        // Huffman coding is lossless, so different tables may change the file's size but not a
        // single decoded pixel.
        EXPECT_EQ(a.pixels, b.pixels);
    }
}

// A flat image counts one AC symbol only (end of block): a table of a
// single one-bit code.
TEST(TwoPass, SingleSymbolTables) {
    const Image img = uniform(64, 48, 90, 120, 200);
    const Bytes optimised = encode(img, {"-2", "-s1"});
    const JpegStream s = parse_jpeg(optimised);
    ASSERT_EQ(s.error, "");
    const auto dht = s.all(0xC4);
    ASSERT_EQ(dht.size(), 4u);
    // Seventeen bytes are the class and number byte followed by the sixteen length counts. One
    // code of length 1 is entered, and its symbol 0x00, end of block, follows as the eighteenth
    // byte.
    Bytes single_eob(17, 0);
    single_eob[0] = 0x10;
    single_eob[1] = 1;
    single_eob.push_back(0x00);
    // Tables come in the order 00, 01, 10, 11, so index 2 is luminance AC. A lone symbol still
    // needs a one-bit code, as a code cannot have length 0.
    EXPECT_EQ(dht[2]->payload, single_eob);
    const Decoded a = decode_jpeg(encode(img, {"-s1"}));
    const Decoded b = decode_jpeg(optimised);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.warnings, std::vector<std::string>{});
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(Trailer, NothingFollowsIt) {
    const Bytes jpeg = encode(gradient(20, 20), {"-2", "-r"});
    // 13 is the two bytes of EOI plus the eleven of the trailer. The check must be an ASSERT,
    // because encode returns empty bytes after a failed run and end() - 13 would then point before
    // the buffer.
    ASSERT_GE(jpeg.size(), 13u);
    const Bytes tail(jpeg.end() - 13, jpeg.end());
    Bytes expected = {0xFF, 0xD9};
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    // Comparing the very last bytes of the file, with no help from the parser, shows both that the
    // trailer follows EOI directly and that the file ends with it.
    EXPECT_EQ(tail, expected);
}

}  // namespace
}  // namespace zr::e2e

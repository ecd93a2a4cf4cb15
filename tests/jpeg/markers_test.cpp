// Marker segments: exact bytes of SOI, DQT, SOF0, DRI, SOS, EOI and the
// trailer.
#include "jpeg/markers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/settings.h"
#include "entropy/output_buffer.h"
#include "quant/frame_config.h"

namespace zr {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test calls one marker writer on a shared OutputBuffer and compares the bytes it appended
// with a literal segment. Tests that need a frame call configure() first, since the SOF0, SOS and
// DQT writers take their component and table data from it. written() then takes the bytes out, so
// the next writer in the same test is checked on its own.
class MarkersTest : public ::testing::Test {
protected:
    void configure(bool grey, uint8_t ratio) {
        EncoderSettings settings;
        settings.monochrome = grey;
        settings.sampling_ratio = ratio;
        frame = make_frame_config(settings);
    }
    // Everything written since the last call.
    Bytes written() {
        Bytes b(out.bytes.begin(), out.bytes.begin() + out.fill);
        // Resetting the fill level makes the next write start at the front again; without it,
        // later comparisons would also see earlier segments.
        out.fill = 0;
        return b;
    }

    OutputBuffer out;
    FrameConfig frame;
};

TEST_F(MarkersTest, SoiEoiAndTrailer) {
    write_soi(out);
    EXPECT_EQ(written(), (Bytes{0xFF, 0xD8}));
    write_eoi_and_trailer(out);
    const Bytes tail = written();
    ASSERT_EQ(tail.size(), 13u);
    EXPECT_EQ(tail[0], 0xFF);
    EXPECT_EQ(tail[1], 0xD9);
    EXPECT_EQ(std::string(tail.begin() + 2, tail.end()), "lum/tik/DOS");
}

TEST_F(MarkersTest, GreyFrameAndScanHeaders) {
    configure(true, 4);
    write_sof0(out, frame, ImageGeometry{640, 480, 0});
    // The length 0x0B is 8 + 3 x 1 component. Height comes before width: 0x01E0 is 480, 0x0280 is
    // 640. Sampling stays 0x11 although the ratio is 4.
    EXPECT_EQ(written(), (Bytes{0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x01, 0x01, 0x11, 0x00}));
    write_sos(out, frame);
    EXPECT_EQ(written(), (Bytes{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}));
}

TEST_F(MarkersTest, ColourFrameAndScanHeaders) {
    struct Case {
        uint8_t ratio;
        uint8_t sampling;
    };
    // Only the first component's sampling byte follows the ratio; both chroma components stay at
    // 0x11.
    for (const Case c : {Case{1, 0x11}, Case{2, 0x21}, Case{4, 0x22}}) {
        configure(false, c.ratio);
        SCOPED_TRACE(testing::Message() << "sampling ratio " << int{c.ratio});
        write_sof0(out, frame, ImageGeometry{100, 60, 0});
        EXPECT_EQ(written(), (Bytes{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 60, 0x00, 100, 0x03, 0x01, c.sampling,
                                    0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01}));
        write_sos(out, frame);
        EXPECT_EQ(written(), (Bytes{0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00,
                                    0x3F, 0x00}));
    }
}

TEST_F(MarkersTest, DqtWritesTheTablesAsTheFrameHoldsThem) {
    for (const bool grey : {true, false}) {
        configure(grey, 2);
        // Changed after configure(), so the expected bytes come from the frame as it stands, not
        // from the settings.
        frame.quant_tables[0][5] = 2;
        const auto before = frame.quant_tables;
        write_dqt(out, frame);
        const Bytes bytes = written();
        const std::size_t tables = grey ? 1 : 2;
        ASSERT_EQ(bytes.size(), 4 + 65 * tables);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xDB);
        // The length counts itself but not the marker: 2 + 65 = 67 for one table, 2 + 130 = 132
        // for two.
        EXPECT_EQ((bytes[2] << 8) | bytes[3], grey ? 67 : 132);
        for (std::size_t t = 0; t < tables; ++t) {
            EXPECT_EQ(bytes[4 + 65 * t], t);
            for (std::size_t k = 0; k < 64; ++k) {
                ASSERT_EQ(bytes[5 + 65 * t + k], before[t][k]) << "table " << t << " entry " << k;
            }
        }
        EXPECT_EQ(frame.quant_tables, before);
    }
}

TEST_F(MarkersTest, DriHoldsTheInterval) {
    // 0x1234 has two different non-zero bytes, so swapped byte order would show.
    for (const int16_t interval : {int16_t{1}, int16_t{7}, int16_t{0x1234}}) {
        write_dri(out, interval);
        EXPECT_EQ(written(), (Bytes{0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(interval >> 8),
                                    static_cast<uint8_t>(interval & 0xFF)}));
    }
}

}  // namespace
}  // namespace zr

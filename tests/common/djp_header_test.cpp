// The .DJP header: its exact bytes, and reading back only what carries the
// magic.
#include "common/djp_header.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zr {
namespace {

// Each 16-bit field has its low byte first: width 0x1234 is stored as 0x34, 0x12. Width 40000
// (0x9C40) would turn negative if read as signed, and depth 0x0118 shows that the high byte of the
// depth is kept too.
TEST(DjpHeader, MagicThenLittleEndianSizesAndDepth) {
    const struct {
        uint16_t width;
        uint16_t height;
        uint16_t depth;
        DjpHeader bytes;
    } cases[] = {
        {0x1234, 0x0A0B, 24, {'D', 'J', '5', '0', '5', 'J', 0x34, 0x12, 0x0B, 0x0A, 24, 0}},
        {32767, 1, 24, {'D', 'J', '5', '0', '5', 'J', 0xFF, 0x7F, 1, 0, 24, 0}},
        {40000, 0, 8, {'D', 'J', '5', '0', '5', 'J', 0x40, 0x9C, 0, 0, 8, 0}},
        {0xFFFF, 0x0100, 0x0118, {'D', 'J', '5', '0', '5', 'J', 0xFF, 0xFF, 0x00, 0x01, 0x18, 0x01}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(djp_header(c.width, c.height, c.depth), c.bytes) << c.width << "x" << c.height;
        const auto fields = read_djp_header(c.bytes);
        // Stops here on an empty result, since the lines below dereference it.
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(fields->width, c.width);
        EXPECT_EQ(fields->height, c.height);
        EXPECT_EQ(fields->depth, c.depth);
    }
    EXPECT_EQ(djp_header(3, 2), djp_header(3, 2, 24)) << "24 bits by default";
}

TEST(DjpHeader, ReadsNothingWithoutTheExactMagic) {
    // One flipped bit in any magic byte must be enough to refuse the header. 0x20 changes a
    // letter's case, D to d, so a comparison that ignores case would fail here; 0x80 leaves ASCII.
    const uint8_t changes[] = {0x01, 0x20, 0x80};
    for (std::size_t at = 0; at < djp_magic.size(); ++at) {
        for (const uint8_t change : changes) {
            DjpHeader header = djp_header(10, 20);
            header[at] = static_cast<uint8_t>(header[at] ^ change);
            EXPECT_FALSE(read_djp_header(header).has_value()) << at << " " << int{change};
        }
    }
}

}  // namespace
}  // namespace zr

// The plain MCU builders (the layout kernel's reference), driven by fake
// pixel sources: fetch order, block layout, chroma averaging, edge
// replication as the scan sees it, and the blocks each layout writes.
#include "reference/plain_mcu_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace zr {
namespace {

using McuBuilderTest = ::testing::Test;

// Shared by the helpers and tests below, so expected values and builder output come from the same
// weights.
const ColourWeights w = make_colour_weights();

// A different, reproducible colour at every position.
Pixel hashed_pixel(int16_t x, int16_t y) {
    // The colour is a pure function of the position, which lets a test recompute any pixel instead
    // of storing an image. The shifts by 13 and 15 fold high bits down, because the colour is
    // taken from the low 24 bits.
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return Pixel{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                 static_cast<uint8_t>(h >> 16)};
}

// Expected Y, Cb and Cr of one position, from the single-pixel converter and before any averaging.
// The tests do the subsampling arithmetic themselves on top of it.
reference::Ycc ycc_at(int16_t x, int16_t y) {
    const Pixel p = hashed_pixel(x, y);
    return reference::convert_ycc(p.r, p.g, p.b, w);
}

McuBuffer garbage_filled() {
    McuBuffer b;
    // The fill is a marker: a block still equal to it afterwards counts as untouched by the
    // builder.
    for (auto& block : b.blocks) block.fill(0x7777);
    return b;
}

// Some pixel whose Cb is the wanted value (small values lie near the greys).
Pixel pixel_with_cb(int16_t wanted) {
    // Exhaustive search with blue changing fastest, stopping at the first match. The weights are
    // not inverted, so the helper holds whatever rounding the converter uses.
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const Pixel p{static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                              static_cast<uint8_t>(b)};
                if (reference::convert_ycc(p.r, p.g, p.b, w).cb == wanted) return p;
            }
        }
    }
    // ADD_FAILURE records the failure but does not leave the function, so a pixel still has to be
    // returned.
    ADD_FAILURE() << "no pixel has Cb " << wanted;
    return Pixel{};
}

using Position = std::pair<int16_t, int16_t>;

// The order in which the layouts must visit their 8x8 areas.
std::vector<Position> raster_of_areas(const std::vector<Position>& area_origins) {
    // Each origin contributes 64 positions, row by row, before the next origin starts. The order
    // of the origins is therefore part of the expectation.
    std::vector<Position> order;
    for (const auto& [ax, ay] : area_origins) {
        for (int16_t dy = 0; dy < 8; ++dy) {
            for (int16_t dx = 0; dx < 8; ++dx) order.emplace_back(i16(ax + dx), i16(ay + dy));
        }
    }
    return order;
}

// Comparing whole vectors catches a wrong order as well as a skipped or repeated fetch. The list
// is cleared between builders because the recorder keeps appending to the same one.
TEST_F(McuBuilderTest, EachPositionIsFetchedOnceAreaByAreaInRasterOrder) {
    std::vector<Position> fetched;
    const auto recorder = [&fetched](int16_t x, int16_t y) {
        fetched.emplace_back(x, y);
        return hashed_pixel(x, y);
    };
    McuBuffer out;
    // Column and row count MCUs, not pixels, so the origin depends on the layout. Column 3, row 2
    // starts at (24, 16) for 8x8 MCUs, (48, 16) for 2x1 and (48, 32) for 2x2. Unequal values also
    // expose swapped arguments.
    const int16_t column = 3, row = 2;

    reference::build_grey_mcu(recorder, w, out.blocks.data(), column, row);
    EXPECT_EQ(fetched, raster_of_areas({{24, 16}}));
    fetched.clear();
    reference::build_1x1_mcu(recorder, w, out.blocks.data(), column, row);
    EXPECT_EQ(fetched, raster_of_areas({{24, 16}}));
    fetched.clear();
    reference::build_2x1_mcu(recorder, w, out.blocks.data(), column, row);
    EXPECT_EQ(fetched, raster_of_areas({{48, 16}, {56, 16}}));
    fetched.clear();
    reference::build_2x2_mcu(recorder, w, out.blocks.data(), column, row);
    EXPECT_EQ(fetched, raster_of_areas({{48, 32}, {56, 32}, {48, 40}, {56, 40}}));
}

TEST_F(McuBuilderTest, GreyAndOneByOneLayouts) {
    McuBuffer out = garbage_filled();
    // MCU column 1, row 4 starts at pixel (8, 32), which is where the offsets in the loops come
    // from.
    reference::build_grey_mcu(hashed_pixel, w, out.blocks.data(), 1, 4);
    for (int16_t y = 0; y < 8; ++y) {
        for (int16_t x = 0; x < 8; ++x) {
            const Pixel p = hashed_pixel(i16(8 + x), i16(32 + y));
            ASSERT_EQ(out.blocks[0][static_cast<std::size_t>(8 * y + x)],
                      reference::convert_grey(p.r, p.g, p.b, w));
        }
    }
    // The grey layout may write block 0 alone; the five others must keep their fill.
    for (std::size_t k = 1; k < 6; ++k) EXPECT_EQ(out.blocks[k], garbage_filled().blocks[k]) << "block " << k;

    // Refilled so that what the grey builder left in block 0 cannot pass for output of this one.
    out = garbage_filled();
    reference::build_1x1_mcu(hashed_pixel, w, out.blocks.data(), 1, 4);
    for (int16_t y = 0; y < 8; ++y) {
        for (int16_t x = 0; x < 8; ++x) {
            const reference::Ycc c = ycc_at(i16(8 + x), i16(32 + y));
            const auto i = static_cast<std::size_t>(8 * y + x);
            ASSERT_EQ(out.blocks[0][i], c.y);
            ASSERT_EQ(out.blocks[1][i], c.cb);
            ASSERT_EQ(out.blocks[2][i], c.cr);
        }
    }
    for (std::size_t k = 3; k < 6; ++k) EXPECT_EQ(out.blocks[k], garbage_filled().blocks[k]) << "block " << k;
}

// Chroma sample (c, r) of a 2x1 MCU averages image pixels 2c and 2c + 1 of row r.
TEST_F(McuBuilderTest, TwoByOneLayoutAndPairAverages) {
    McuBuffer out = garbage_filled();
    const int16_t x0 = 32, y0 = 24;  // column 2, row 3
    reference::build_2x1_mcu(hashed_pixel, w, out.blocks.data(), 2, 3);
    for (int16_t y = 0; y < 8; ++y) {
        for (int16_t x = 0; x < 16; ++x) {
            // The luma blocks lie side by side. Column 13 of row 2 belongs to block 1 at index 8 *
            // 2 + 5 = 21.
            ASSERT_EQ(out.blocks[static_cast<std::size_t>(x / 8)]
                                [static_cast<std::size_t>(8 * y + x % 8)],
                      ycc_at(i16(x0 + x), i16(y0 + y)).y);
        }
        // Cells 0 to 3 of a row draw on the left 8x8 area and cells 4 to 7 on the right one. Cell
        // 5 averages image columns 42 and 43, both in the right area.
        for (int16_t c = 0; c < 8; ++c) {
            const reference::Ycc a = ycc_at(i16(x0 + 2 * c), i16(y0 + y));
            const reference::Ycc b = ycc_at(i16(x0 + 2 * c + 1), i16(y0 + y));
            const auto i = static_cast<std::size_t>(8 * y + c);
            ASSERT_EQ(out.blocks[2][i], (a.cb + b.cb + 1) >> 1) << "cell " << i;
            ASSERT_EQ(out.blocks[3][i], (a.cr + b.cr + 1) >> 1) << "cell " << i;
        }
    }
    // A 2x1 MCU has two luma blocks, then Cb and Cr, so the last two blocks of the buffer stay as
    // they were.
    EXPECT_EQ(out.blocks[4], garbage_filled().blocks[4]);
    EXPECT_EQ(out.blocks[5], garbage_filled().blocks[5]);
}

// Chroma sample (c, r) of a 2x2 MCU averages the 2x2 group at (2c, 2r).
TEST_F(McuBuilderTest, TwoByTwoLayoutAndQuadAverages) {
    McuBuffer out = garbage_filled();
    const int16_t x0 = 16, y0 = 48;  // column 1, row 3
    reference::build_2x2_mcu(hashed_pixel, w, out.blocks.data(), 1, 3);
    for (int16_t y = 0; y < 16; ++y) {
        for (int16_t x = 0; x < 16; ++x) {
            // Luma blocks are numbered left to right, then down. Pixel (13, 9) of the MCU falls in
            // block 2 * 1 + 1 = 3 at index 8 * 1 + 5 = 13.
            const auto block = static_cast<std::size_t>(2 * (y / 8) + x / 8);
            ASSERT_EQ(out.blocks[block][static_cast<std::size_t>(8 * (y % 8) + x % 8)],
                      ycc_at(i16(x0 + x), i16(y0 + y)).y);
        }
    }
    for (int16_t r = 0; r < 8; ++r) {
        for (int16_t c = 0; c < 8; ++c) {
            // The four samples are summed first and rounded once. Averaging pairs and then their
            // averages would round twice: 1, 0, 0, 0 would give 1 and 0, then 1, whereas (1 + 2)
            // >> 2 is 0.
            int cb = 0, cr = 0;
            for (int16_t dy = 0; dy < 2; ++dy) {
                for (int16_t dx = 0; dx < 2; ++dx) {
                    const reference::Ycc s = ycc_at(i16(x0 + 2 * c + dx), i16(y0 + 2 * r + dy));
                    cb += s.cb;
                    cr += s.cr;
                }
            }
            const auto i = static_cast<std::size_t>(8 * r + c);
            ASSERT_EQ(out.blocks[4][i], (cb + 2) >> 2) << "cell " << i;
            ASSERT_EQ(out.blocks[5][i], (cr + 2) >> 2) << "cell " << i;
        }
    }
}

TEST_F(McuBuilderTest, AveragesRoundHalvesUpwards) {
    // Pixels chosen by their Cb; every other position is mid grey (Cb 0).
    std::map<int16_t, Pixel> by_cb;
    // Filled for the whole range the tables below use. The sources look pixels up with operator[],
    // which would quietly insert a default pixel for a missing value.
    for (int16_t v = -3; v <= 2; ++v) by_cb[v] = pixel_with_cb(v);
    const Pixel grey{128, 128, 128};

    // Worked through: (1 + 2 + 1) >> 1 = 2, (-1 + 0 + 1) >> 1 = 0, (-2 - 1 + 1) >> 1 = -1 and (-3
    // - 3 + 1) >> 1 = -3. Rounding halves away from zero would fail the second and third pairs.
    const struct {
        int16_t first, second, average;
    } pairs[] = {{1, 2, 2}, {-1, 0, 0}, {-2, -1, -1}, {-3, -3, -3}};
    for (const auto& p : pairs) {
        // Cell 0 depends on positions (0, 0) and (1, 0) alone, so the rest can be grey.
        const auto source = [&](int16_t x, int16_t y) {
            if (y != 0) return grey;
            return x == 0 ? by_cb[p.first] : x == 1 ? by_cb[p.second] : grey;
        };
        McuBuffer out;
        reference::build_2x1_mcu(source, w, out.blocks.data(), 0, 0);
        EXPECT_EQ(out.blocks[2][0], p.average) << p.first << "," << p.second;
    }

    // The sums are 2, -2, 7 and -7. With 2 added and the shift by 2 they give 1, 0, 2 and -2, so
    // the first two groups are exact halves and the others lie a quarter off a whole number.
    const struct {
        int16_t values[4], average;  // raster order of the group
    } groups[] = {
        {{1, 1, 0, 0}, 1}, {{-1, -1, 0, 0}, 0}, {{1, 2, 2, 2}, 2}, {{-1, -2, -2, -2}, -2}};
    for (const auto& g : groups) {
        const auto source = [&](int16_t x, int16_t y) {
            return x < 2 && y < 2 ? by_cb[g.values[2 * y + x]] : grey;
        };
        McuBuffer out;
        reference::build_2x2_mcu(source, w, out.blocks.data(), 0, 0);
        EXPECT_EQ(out.blocks[4][0], g.average) << g.values[0] << "," << g.values[1] << ","
                                               << g.values[2] << "," << g.values[3];
    }
}

// The band reader repeats the last column and row beyond the image.
auto clamped_to(int16_t width, int16_t height) {
    // Captures by value, since the returned source outlives the parameters of this function.
    return [=](int16_t x, int16_t y) {
        return hashed_pixel(std::min<int16_t>(x, i16(width - 1)),
                            std::min<int16_t>(y, i16(height - 1)));
    };
}

TEST_F(McuBuilderTest, RightEdgeReplicationInTwoByOne) {
    McuBuffer out;
    // A width of 20 makes column 19 the last real one, so the replicated part starts inside the
    // left luma block. The height of 100 keeps the bottom edge out of this test.
    reference::build_2x1_mcu(clamped_to(20, 100), w, out.blocks.data(), 1, 0);  // image columns 16..31
    for (int16_t y = 0; y < 8; ++y) {
        const reference::Ycc last = ycc_at(19, y);
        // Column 4 of the left block is image column 20, the first one beyond the image.
        for (int16_t x = 4; x < 8; ++x) {
            EXPECT_EQ(out.blocks[0][static_cast<std::size_t>(8 * y + x)], last.y);
        }
        for (int16_t x = 0; x < 8; ++x) {
            EXPECT_EQ(out.blocks[1][static_cast<std::size_t>(8 * y + x)], last.y);
        }
        // Cell 2 covers columns 20 and 21, both copies of column 19. Averaging equal samples
        // changes nothing, as (2a + 1) >> 1 is a.
        for (int16_t c = 2; c < 8; ++c) {  // pairs of two equal pixels
            EXPECT_EQ(out.blocks[2][static_cast<std::size_t>(8 * y + c)], last.cb);
            EXPECT_EQ(out.blocks[3][static_cast<std::size_t>(8 * y + c)], last.cr);
        }
    }
}

TEST_F(McuBuilderTest, BottomEdgeReplicationInTwoByTwo) {
    McuBuffer out;
    reference::build_2x2_mcu(clamped_to(100, 8), w, out.blocks.data(), 2, 0);  // image columns 32..47, rows 0..15
    for (int16_t y = 0; y < 8; ++y) {
        for (int16_t x = 0; x < 8; ++x) {
            const auto i = static_cast<std::size_t>(8 * y + x);
            // Rows 8 to 15 all repeat image row 7, which is the last row of the upper block, at
            // indexes 56 to 63. Each row of the lower block must equal it.
            EXPECT_EQ(out.blocks[2][i], out.blocks[0][56 + static_cast<std::size_t>(x)]);
            EXPECT_EQ(out.blocks[3][i], out.blocks[1][56 + static_cast<std::size_t>(x)]);
        }
    }
    // Chroma rows 4 to 7 cover image rows 8 to 15, where both rows of a group are copies of row 7.
    // The group average (2a + 2b + 2) >> 2 then equals the pair average (a + b + 1) >> 1.
    for (int16_t r = 4; r < 8; ++r) {
        for (int16_t c = 0; c < 8; ++c) {
            const reference::Ycc a = ycc_at(i16(32 + 2 * c), 7);
            const reference::Ycc b = ycc_at(i16(32 + 2 * c + 1), 7);
            const auto i = static_cast<std::size_t>(8 * r + c);
            EXPECT_EQ(out.blocks[4][i], (a.cb + b.cb + 1) >> 1);
            EXPECT_EQ(out.blocks[5][i], (a.cr + b.cr + 1) >> 1);
        }
    }
}

TEST_F(McuBuilderTest, BuildMcuTakesTheLayoutOfItsKind) {
    for (const McuLayout layout : {McuLayout::grey, McuLayout::ycc_1x1, McuLayout::ycc_2x1, McuLayout::ycc_2x2}) {
        McuBuffer via_kind = garbage_filled();
        // Both buffers start from the same fill, so comparing them whole also covers blocks that
        // neither call wrote.
        McuBuffer direct = garbage_filled();
        reference::build_mcu(layout, hashed_pixel, w, via_kind.blocks.data(), 2, 1);
        switch (layout) {
            case McuLayout::grey: reference::build_grey_mcu(hashed_pixel, w, direct.blocks.data(), 2, 1); break;
            case McuLayout::ycc_1x1: reference::build_1x1_mcu(hashed_pixel, w, direct.blocks.data(), 2, 1); break;
            case McuLayout::ycc_2x1: reference::build_2x1_mcu(hashed_pixel, w, direct.blocks.data(), 2, 1); break;
            case McuLayout::ycc_2x2: reference::build_2x2_mcu(hashed_pixel, w, direct.blocks.data(), 2, 1); break;
        }
        EXPECT_EQ(via_kind.blocks, direct.blocks) << static_cast<int>(layout);
        // The MCU's own blocks and no others.
        const auto used = static_cast<std::size_t>(mcu_shape(layout).blocks);
        for (std::size_t k = 0; k < 6; ++k) {
            // The equality must hold exactly from block `used` onwards: a block below it that
            // still has the fill fails just as an overwritten one above it does.
            EXPECT_EQ(via_kind.blocks[k] == garbage_filled().blocks[k], k >= used) << "block " << k;
        }
    }
}

}  // namespace
}  // namespace zr

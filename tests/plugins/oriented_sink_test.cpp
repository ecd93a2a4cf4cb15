// Stored rows turned into the picture as seen, for all eight orientations:
// the seen pixels against where each orientation takes them from, with the
// transposed picture held in memory and in a scratch file of bands (bands
// and column groups that do not divide the size, rows out of order and
// delivered twice); and what the store may hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "common/oriented_sink.h"
#include "common/transpose_store.h"
#include "support.h"

namespace zr::test {
namespace {

// Where seen pixel (x, y) lies in a stored picture of w x h.
std::pair<int32_t, int32_t> stored_at(uint16_t orientation, int32_t x, int32_t y, int32_t w, int32_t h) {
    switch (orientation) {
        case 2: return {w - 1 - x, y};
        case 3: return {w - 1 - x, h - 1 - y};
        case 4: return {x, h - 1 - y};
        case 5: return {y, x};
        case 6: return {y, h - 1 - x};
        case 7: return {w - 1 - y, h - 1 - x};
        case 8: return {w - 1 - y, x};
        default: return {x, y};
    }
}

uint8_t stored_value(int32_t x, int32_t y, int channel) {
    return static_cast<uint8_t>(noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(channel)));
}

struct StoreCase {
    const char* name;
    uint64_t memory;
    bool in_memory;  // as the store must choose
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

// A stored picture of 11 x 7: a row is 33 bytes, a column 21. In memory it
// takes the picture and the group of all its columns turned (462 bytes);
// through the file, a band of rows and one chunk of its columns
// (66 bytes a row), then a group of columns and their piece of a band.
constexpr int32_t stored_width = 11;
constexpr int32_t stored_height = 7;

const StoreCase store_cases[] = {
    {"whole_picture_in_memory", 462, true},
    // Bands of 6 rows (the last one row), one group of all 11 columns.
    {"file_just_short_of_memory", 461, false},
    // Bands of 2 rows (the last one row), groups of 4 columns (the last 3).
    {"file_bands_of_two_rows", 132, false},
    // Bands of 1 row, groups of 2 columns (the last one).
    {"file_bands_of_one_row", 66, false},
    // Bands of 3 rows, groups of 6 columns (the last 5).
    {"file_bands_of_three_rows", 198, false},
};

// Even stored rows, then odd ones, so that every band of the file is left
// and come back to; each row is first delivered wrong, then right.
std::vector<int32_t> delivery_order() {
    std::vector<int32_t> order;
    for (int32_t row = 0; row < stored_height; row += 2) order.push_back(row);
    for (int32_t row = 1; row < stored_height; row += 2) order.push_back(row);
    return order;
}

class Orientations : public testing::TestWithParam<std::tuple<int, StoreCase>> {};

TEST_P(Orientations, SeenPixelsComeFromWhereTheOrientationSays) {
    const auto orientation = static_cast<uint16_t>(std::get<0>(GetParam()));
    const StoreCase& store = std::get<1>(GetParam());
    const Bytes stored = rgb_image(stored_width, stored_height, stored_value);
    const auto row_bytes = static_cast<std::size_t>(stored_width) * 3;
    TempDir scratch;
    MemorySink target;
    target.scratch = scratch.path().string();
    OrientedSink sink(target, orientation);
    sink.allow_memory(store.memory);
    ASSERT_TRUE(sink.begin(stored_width, stored_height).ok());
    const Bytes wrong(row_bytes, 0x5A);
    for (const int32_t row : delivery_order()) {
        ASSERT_TRUE(sink.put_rows(row, 1, wrong).ok());
        ASSERT_TRUE(sink.put_rows(row, 1, std::span(stored).subspan(static_cast<std::size_t>(row) * row_bytes)).ok());
    }
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{}) << "the scratch file has a name";
    ASSERT_TRUE(sink.finish().ok());
    ASSERT_TRUE(target.all_rows());
    const bool transposed = orientation >= 5;
    const int32_t w = transposed ? stored_height : stored_width;
    const int32_t h = transposed ? stored_width : stored_height;
    ASSERT_EQ(target.width, w);
    ASSERT_EQ(target.height, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const auto [sx, sy] = stored_at(orientation, x, y, stored_width, stored_height);
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(target.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3 +
                                     static_cast<std::size_t>(c)],
                          stored_value(sx, sy, c))
                    << "seen " << x << "," << y << " channel " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllStores, Orientations,
                         testing::Combine(testing::Range(1, 9), testing::ValuesIn(store_cases)),
                         [](const auto& info) {
                             return "orientation_" + std::to_string(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(TransposeStore, KeepsThePictureInMemoryOnlyWhenItFits) {
    for (const StoreCase& c : store_cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        TransposeStore store;
        ASSERT_TRUE(store.open(stored_width, stored_height, c.memory, scratch.path().string()).ok());
        EXPECT_EQ(store.in_memory(), c.in_memory);
    }
}

TEST(TransposeStore, RefusesWhenNotOneRowOfABandFits) {
    TransposeStore store;
    const PlugResult r = store.open(stored_width, stored_height, 65, "");
    EXPECT_EQ(r.error, PlugError::memory_bound);
    EXPECT_EQ(r.detail, "turning 11 x 7");
}

TEST(OrientedSink, ScratchFileOnlyInTheTargetsDirectory) {
    MemorySink target;
    target.scratch = "/nonexistent-zr-scratch";
    OrientedSink sink(target, 6);
    sink.allow_memory(66);
    const PlugResult r = sink.begin(stored_width, stored_height);
    EXPECT_EQ(r.error, PlugError::write_output);
    EXPECT_TRUE(contains(r.detail, "/nonexistent-zr-scratch")) << r.detail;
}

TEST(OrientedSink, TransposedPictureWithARowMissingIsNotDelivered) {
    for (const StoreCase& c : store_cases) {
        SCOPED_TRACE(c.name);
        MemorySink target;
        OrientedSink sink(target, 8);
        sink.allow_memory(c.memory);
        ASSERT_TRUE(sink.begin(stored_width, stored_height).ok());
        const Bytes row(static_cast<std::size_t>(stored_width) * 3, 1);
        for (int32_t y = 0; y < stored_height; ++y) {
            if (y == 3) continue;
            ASSERT_TRUE(sink.put_rows(y, 1, row).ok());
        }
        const PlugResult r = sink.finish();
        EXPECT_EQ(r.error, PlugError::write_output);
        EXPECT_EQ(std::count(target.row_delivered.begin(), target.row_delivered.end(), true), 0);
    }
}

}  // namespace
}  // namespace zr::test

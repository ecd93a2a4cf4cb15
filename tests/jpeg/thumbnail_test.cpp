// The thumbnail pass held against the plain box filter: every cut of the
// image into bands and every thread count give its bytes, and the console
// lines of one row after another; a short file ends the pass at the same
// row, after the same rows and bytes. The same for the thumbnail made from
// bands another pass has read.
#include "jpeg/thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/file.h"
#include "input/raster_input.h"
#include "jpeg/app0.h"
#include "messages.h"
#include "reference/plain_thumbnail.h"
#include "scan/band.h"
#include "support/random.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

struct Picture {
    int16_t width, height, target;
    bool explicit_target;
};

const Picture pictures[] = {
    {1, 1, 50, false},       // divisor 1, one pixel
    {7, 5, 3, true},         // divisor 2: the last column and row complete no box
    {305, 15, 50, false},    // divisor 10, one thumbnail row and five rows more
    {333, 77, 7, true},      // divisor 48: boxes wider than a vector
    {200, 100, 50, false},   // divisor 4
    {1000, 5, 50, false},    // no thumbnail row at all: the file is still read through
    {255, 40, 255, true},    // divisor 1, every byte its own box
    {999, 300, 40, true},    // divisor 25, 12 x 25 rows
    {32767, 131, 255, true}, // the widest input: divisor 129, 254 boxes, two rows left over
};

// Runs of the pass, each into a fresh output, with the console captured.
struct PassRun {
    std::vector<uint8_t> bytes;
    std::string console;
    std::unique_ptr<RunEnd> end;  // the run's early end, if any
};

// The console of the pass when `rows` rows are done, written row by row
// through the progress scale; the closing line only once all are.
std::string console_of_rows(const ImageGeometry& geometry, int16_t divisor, int32_t rows) {
    ProgressScale progress = progress_scale_for(geometry.height);
    testing::internal::CaptureStdout();
    std::printf(msg::thumbnail_size, geometry.width / divisor, geometry.height / divisor);
    std::fputs(msg::make_thumbnail, stdout);
    progress_begin(progress, static_cast<int16_t>((geometry.height + 15) >> 4));
    for (int32_t y = 0; y < rows; ++y) progress_thumbnail_row(progress, y);
    if (rows == geometry.height) progress_thumbnail_end(progress);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class ThumbnailPassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const int most = std::max(8, static_cast<int>(std::thread::hardware_concurrency()));
        for (int threads = 2; threads <= most; ++threads) pools_.push_back(std::make_unique<WorkerPool>(threads));
    }
    static void TearDownTestSuite() { pools_.clear(); }

    void TearDown() override { close_input(input_); }

    // Writes the picture's file with `stored` bytes of random pixels (all
    // of them when negative) and opens it.
    std::vector<uint8_t> open_picture(const Picture& p, long stored = -1) {
        test::Random random(static_cast<uint32_t>(p.width * 31 + p.height));
        std::vector<uint8_t> rgb(3 * static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
        for (uint8_t& b : rgb) b = static_cast<uint8_t>(random() >> 24);
        const std::size_t kept = stored < 0 ? rgb.size() : static_cast<std::size_t>(stored);
        dir_.write("IMG.RGB", std::string(rgb.begin(), rgb.begin() + static_cast<long>(kept)));
        dir_.write("IMG.IPR", std::to_string(p.width) + " " + std::to_string(p.height) + " 0 0\n");
        close_input(input_);
        testing::internal::CaptureStdout();
        geometry_ = prepare_input(input_, (dir_.path() / "IMG.RGB").string());
        testing::internal::GetCapturedStdout();
        divisor_ = thumbnail_geometry(p.width, p.height, p.target, p.explicit_target).divisor;
        return rgb;
    }

    // pool == nullptr with cut: on the calling thread; cut == nullptr: the
    // pass's own cut for the pool's threads.
    PassRun run(WorkerPool* pool, const ThumbnailBands* cut) {
        File file(std::tmpfile());
        OutputBuffer out;
        out.stream = file.get();
        ProgressScale progress = progress_scale_for(geometry_.height);
        PassRun result;
        testing::internal::CaptureStdout();
        try {
            if (cut == nullptr) {
                make_thumbnail(out, input_.stream.get(), geometry_, divisor_, progress, *pool);
            } else {
                make_thumbnail(out, input_.stream.get(), geometry_, divisor_, progress, pool, *cut);
            }
        } catch (const RunEnd& end) {
            result.end = std::make_unique<RunEnd>(end);
        }
        std::fflush(stdout);
        result.console = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(write_buffered(out));
        std::rewind(file.get());
        int c = 0;
        while ((c = std::fgetc(file.get())) != EOF) result.bytes.push_back(static_cast<uint8_t>(c));
        return result;
    }

    // Cuts that put band and chunk ends everywhere: single rows, ends just
    // before, at and after a thumbnail row's, thumbnail rows split in parts.
    std::vector<ThumbnailBands> cuts() const {
        const int32_t d = divisor_;
        const int32_t h = geometry_.height;
        std::vector<ThumbnailBands> all;
        for (int32_t unit : {1, 2, 3, d - 1, d, d + 1, 2 * d + 1, h}) {
            if (unit < 1 || unit > h) continue;
            for (int32_t parts : {1, 2, 3, d + 1}) {
                for (int32_t chunk : {1, 5}) all.push_back({unit, parts, chunk, chunk == 1 ? 2 : 3});
            }
        }
        return all;
    }

    // Every cut on the calling thread and on a pool of three, and the
    // pass's own cut at every thread count.
    template <class Check>
    void for_every_run(Check&& check) {
        for (const ThumbnailBands& cut : cuts()) {
            SCOPED_TRACE(testing::Message() << "cut " << cut.unit_rows << " rows / " << cut.parts << " parts, read "
                                            << cut.chunk_rows << " rows at a time, " << cut.in_flight
                                            << " in flight");
            check(run(nullptr, &cut));
            check(run(pools_[1].get(), &cut));
        }
        for (const auto& pool : pools_) {
            SCOPED_TRACE(testing::Message() << pool->threads() << " threads");
            check(run(pool.get(), nullptr));
        }
        WorkerPool one(1);
        check(run(&one, nullptr));
    }

    test::TempDir dir_;
    InputFiles input_;
    ImageGeometry geometry_;
    int16_t divisor_ = 1;
    static std::vector<std::unique_ptr<WorkerPool>> pools_;
};

std::vector<std::unique_ptr<WorkerPool>> ThumbnailPassTest::pools_;

TEST_F(ThumbnailPassTest, EveryCutAndThreadCountGivesThePlainBoxFilter) {
    for (const Picture& p : pictures) {
        SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << " target " << p.target);
        const std::vector<uint8_t> rgb = open_picture(p);
        const std::vector<uint8_t> expected = reference::plain_thumbnail(rgb, p.width, p.height, divisor_);
        ASSERT_EQ(expected.size(), 3u * static_cast<std::size_t>(p.width / divisor_) *
                                       static_cast<std::size_t>(p.height / divisor_));
        const std::string console = console_of_rows(geometry_, divisor_, p.height);
        for_every_run([&](const PassRun& r) {
            ASSERT_EQ(r.end, nullptr);
            ASSERT_EQ(r.bytes, expected);
            ASSERT_EQ(r.console, console);
        });
        EXPECT_EQ(std::ftell(input_.stream.get()), 0) << "the stream is not moved";
    }
}

// A file that ends inside or before a row: the rows before it are done
// (ticked, their thumbnail rows emitted) and the short-data error ends the
// run there.
TEST_F(ThumbnailPassTest, ShortFileEndsThePassAtTheFirstMissingRow) {
    const Picture p{333, 77, 7, true};
    const long row = 3 * 333;
    for (const long stored : {0L, 5L, row * 47, row * 48 - 1, row * 48, row * 76 + 998}) {
        SCOPED_TRACE(testing::Message() << stored << " bytes stored");
        const std::vector<uint8_t> rgb = open_picture(p, stored);
        const auto rows_done = static_cast<int32_t>(stored / row);
        std::vector<uint8_t> expected = reference::plain_thumbnail(rgb, p.width, p.height, divisor_);
        expected.resize(3 * static_cast<std::size_t>(p.width / divisor_) *
                        static_cast<std::size_t>(rows_done / divisor_));
        const std::string console = console_of_rows(geometry_, divisor_, rows_done);
        for_every_run([&](const PassRun& r) {
            ASSERT_NE(r.end, nullptr);
            ASSERT_EQ(r.end->kind, RunEndKind::fatal);
            ASSERT_EQ(std::string(r.end->text.data()), msg::image_data_short);
            ASSERT_EQ(r.bytes, expected);
            ASSERT_EQ(r.console, console);
        });
    }
}

// The thumbnail made from bands another pass has read, as the scan hands
// them on: `records` bands summed ahead (in reverse order) before the
// oldest is joined, as bands in flight are.
struct RiddenRun {
    std::vector<uint8_t> bytes;
    std::string console;
    std::unique_ptr<RunEnd> end;
    int32_t joined_rows = 0;
};

RiddenRun ride(const std::vector<uint8_t>& stored, const ImageGeometry& geometry, int16_t divisor, int32_t band_rows,
               std::size_t records) {
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(geometry.width);
    const int32_t bands = (geometry.height + band_rows - 1) / band_rows;
    std::vector<Band> in_flight(records);
    auto read_band = [&](Band& band, int32_t index) {
        band.index = index;
        band.first_pixel_row = index * band_rows;
        band.pixel_rows = std::min<int32_t>(band_rows, geometry.height - band.first_pixel_row);
        const std::size_t at = static_cast<std::size_t>(band.first_pixel_row) * row_bytes;
        const std::size_t have = stored.size() > at ? stored.size() - at : 0;
        band.rows_read = static_cast<int32_t>(std::min<std::size_t>(have / row_bytes, band.pixel_rows));
        band.stop = band.rows_read < band.pixel_rows ? ReadStop::short_data : ReadStop::none;
        band.pixels.assign(static_cast<std::size_t>(band.pixel_rows) * row_bytes, 0xEE);
        std::copy_n(stored.begin() + static_cast<long>(at), static_cast<std::size_t>(band.rows_read) * row_bytes,
                    band.pixels.begin());
    };
    ProgressScale progress = progress_scale_for(geometry.height);
    RiddenRun result;
    testing::internal::CaptureStdout();
    try {
        std::unique_ptr<ThumbnailRider> rider = ThumbnailRider::make(geometry, divisor, progress, records, band_rows);
        EXPECT_NE(rider, nullptr);
        rider->begin([] { std::fputs("<scan>", stdout); });
        int32_t next = 0;
        for (int32_t b = 0; b < bands; ++b) {
            const int32_t ahead = std::min<int32_t>(b + static_cast<int32_t>(records), bands);
            for (int32_t i = ahead - 1; i >= next; --i) {
                Band& band = in_flight[static_cast<std::size_t>(i) % records];
                read_band(band, i);
                rider->take_rows(static_cast<std::size_t>(i) % records, band);
            }
            next = std::max(next, ahead);
            const Band& band = in_flight[static_cast<std::size_t>(b) % records];
            const RiderStep step = rider->join_rows(static_cast<std::size_t>(b) % records);
            if (step == RiderStep::ended) rider->end_run();
            result.joined_rows = band.first_pixel_row + band.pixel_rows;
            EXPECT_EQ(step == RiderStep::done, b == bands - 1);
            if (step == RiderStep::done) rider->finish();
        }
        result.bytes = rider->pixels();
    } catch (const RunEnd& end) {
        result.end = std::make_unique<RunEnd>(end);
    }
    std::fflush(stdout);
    result.console = testing::internal::GetCapturedStdout();
    return result;
}

TEST_F(ThumbnailPassTest, RiddenOnAnotherPassItGivesThePassesBytesAndConsole) {
    for (const Picture& p : pictures) {
        SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << " target " << p.target);
        const std::vector<uint8_t> rgb = open_picture(p);
        const std::vector<uint8_t> expected = reference::plain_thumbnail(rgb, p.width, p.height, divisor_);
        const std::string console = console_of_rows(geometry_, divisor_, p.height) + "<scan>";
        for (const int32_t band_rows : {1, 8, 16, 32, divisor_ - 1, divisor_ + 1, 3 * divisor_, int32_t{p.height}}) {
            if (band_rows < 1) continue;
            for (const std::size_t records : {1u, 2u, 5u}) {
                SCOPED_TRACE(testing::Message() << band_rows << " rows a band, " << records << " in flight");
                const RiddenRun r = ride(rgb, geometry_, divisor_, band_rows, records);
                ASSERT_EQ(r.end, nullptr);
                ASSERT_EQ(r.bytes, expected);
                ASSERT_EQ(r.console, console);
            }
        }
    }
}

// A band whose read came up short ends the pass at its first missing row,
// after the same rows and console as the pass's own reads; nothing of what
// would come after it is printed.
TEST_F(ThumbnailPassTest, RiddenOnAShortReadItEndsWhereThePassWould) {
    const Picture p{333, 77, 7, true};
    const long row = 3 * 333;
    for (const long stored : {0L, 5L, row * 47, row * 48 - 1, row * 48, row * 76 + 998}) {
        const std::vector<uint8_t> rgb = open_picture(p, stored);
        const std::vector<uint8_t> kept(rgb.begin(), rgb.begin() + stored);
        const std::string console = console_of_rows(geometry_, divisor_, static_cast<int32_t>(stored / row));
        for (const int32_t band_rows : {1, 16, 48, 77}) {
            for (const std::size_t records : {1u, 3u}) {
                SCOPED_TRACE(testing::Message() << stored << " bytes stored, " << band_rows << " rows a band, "
                                                << records << " in flight");
                const RiddenRun r = ride(kept, geometry_, divisor_, band_rows, records);
                ASSERT_NE(r.end, nullptr);
                ASSERT_EQ(r.end->kind, RunEndKind::fatal);
                ASSERT_EQ(std::string(r.end->text.data()), msg::image_data_short);
                ASSERT_EQ(r.console, console);
            }
        }
    }
}

}  // namespace
}  // namespace zr

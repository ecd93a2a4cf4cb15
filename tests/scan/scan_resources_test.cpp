// What a scan obtains before the output is created: worker threads of the
// pool's own, fewer of them when the system
// refuses some, and band records in which coding the worst case allocates
// nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "entropy/huffman_codes.h"
#include "quant/frame_config.h"
#include "scan/band_code.h"
#include "scan/band_memory.h"
#include "scan/ordered_pipeline.h"
#include "scan/scan_pass.h"
#include "scan/worker_pool.h"
#include "support/process.h"
#include "support/random.h"

namespace zr {
namespace {

int process_threads() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// The count once it is `expected` or a second has passed: a thread that has
// been joined may stay listed a moment longer.
int process_threads_settling_at(int expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (process_threads() != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return process_threads();
}

// The threads seen in a pipeline.
struct Seen {
    std::mutex lock;
    std::set<std::thread::id> threads;
    int expected = 0;
    int handed_out = 0;
};

// Each item waits (a while at most) until `expected` threads have come.
void take_part(Seen& seen) {
    {
        const std::lock_guard guard(seen.lock);
        seen.threads.insert(std::this_thread::get_id());
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        {
            const std::lock_guard guard(seen.lock);
            if (static_cast<int>(seen.threads.size()) >= seen.expected) return;
        }
        std::this_thread::yield();
    }
}

// The distinct threads that take part in a pipeline on the pool, four
// items per thread expected, handed out in order like the scan's bands.
int threads_taking_part(WorkerPool& pool, int expected) {
    Seen seen;
    seen.expected = expected;
    const std::array stages{PipelineStage{StageOrder::side_by_side, [&seen](void*) { take_part(seen); }}};
    PipelineRoom room(static_cast<std::size_t>(expected), stages.size());
    run_ordered_pipeline(
        pool, room,
        [&seen]() -> void* {
            const std::lock_guard guard(seen.lock);
            return seen.handed_out++ < 4 * seen.expected ? &seen : nullptr;
        },
        stages);
    const std::lock_guard guard(seen.lock);
    return static_cast<int>(seen.threads.size());
}

TEST(WorkerPool, ItsOwnWorkersDoTheWork) {
    // A sanitizer's runtime may start a thread of its own with the first one.
    const int alone = process_threads();
    std::thread([] {}).join();
    const int before = process_threads_settling_at(alone);
    {
        WorkerPool pool(4);
        ASSERT_EQ(pool.threads(), 4);
        EXPECT_EQ(process_threads(), before + 3);
        EXPECT_EQ(threads_taking_part(pool, 4), 4);
        EXPECT_EQ(process_threads(), before + 3);
        pool.keep(2);
        EXPECT_EQ(pool.threads(), 2);
        EXPECT_EQ(process_threads_settling_at(before + 1), before + 1);
        EXPECT_EQ(threads_taking_part(pool, 2), 2);
    }
    EXPECT_EQ(process_threads_settling_at(before), before);
    WorkerPool one(1);
    EXPECT_EQ(threads_taking_part(one, 1), 1);
    EXPECT_EQ(process_threads(), before);
}

// The process's address space now, in bytes.
rlim_t address_space_in_use() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        rlim_t kib = 0;
        if (key == "VmSize:" && status >> kib) return kib * 1024;
        std::getline(status, key);
    }
    return 0;
}

// In a child of the test: a pool of 64 under an address-space limit that
// leaves room for a few thread stacks; exits 0 when it has fewer threads and
// all of them work.
[[noreturn]] void run_pool_under_limit() {
    const rlim_t limit = address_space_in_use() + (rlim_t{40} << 20);
    const rlimit as{limit, limit};
    setrlimit(RLIMIT_AS, &as);
    WorkerPool pool(64);
    const int threads = pool.threads();
    const bool fewer = threads >= 1 && threads < 64;
    std::_Exit(fewer && threads_taking_part(pool, threads) == threads ? 0 : 1);
}

TEST(WorkerPoolDeathTest, ThreadsTheSystemRefusesAreFewerWorkers) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "no RLIMIT_AS under ThreadSanitizer, whose shadow memory needs a vast address space";
#endif
    if (test::built_with_address_sanitizer) GTEST_SKIP() << "no RLIMIT_AS under AddressSanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Room for a few thread stacks, not for 64.
    EXPECT_EXIT(run_pool_under_limit(), testing::ExitedWithCode(0), "");
}

// Coding noise at the finest quantizers, the longest codes there are, and
// joining them into bytes, in a record from add_band_records moves none of
// its blocks.
TEST(BandRecords, TheWorstCaseCodesWithoutAllocating) {
    test::Random random(7);
    for (const int ratio : {1, 2, 4}) {
        EncoderSettings settings;
        settings.sampling_ratio = static_cast<uint8_t>(ratio);
        settings.quality = 100;
        FrameConfig frame = make_frame_config(settings);
        derive_huffman_codes(frame);
        const ScanCodes codes = scan_codes(frame);
        const ScanPlan plan = prepare_scan(frame, ImageGeometry{1000, 64, 0}, false);
        const BandLayout layout = band_plan(plan, 1).layout;
        ScanBands bands;
        ASSERT_EQ(add_band_records(bands, plan, layout, 2), 2);
        Band& band = *bands.records[1];
        assign_band(band, plan, layout, 0);
        const auto pixel_bytes = 3 * std::size_t{1000} * static_cast<std::size_t>(band.pixel_rows);
        const uint8_t* pixels = band.pixels.data();
        band.pixels.resize(pixel_bytes);
        for (uint8_t& byte : band.pixels) byte = static_cast<uint8_t>(random());
        std::vector<const uint8_t*> rows;
        for (const BitSegment& row : band.row_code) rows.push_back(row.bytes.data());
        const Block* samples = band.samples.data();
        code_band(band, plan, &codes);
        const uint8_t* head = band.head_code.bytes.data();
        ProgressScale progress = progress_scale_for(64);
        ScanJoin join = begin_join(plan, &codes, progress, nullptr, nullptr);
        place_band(join, band);
        join_band_bytes(plan, &codes, band);
        EXPECT_EQ(band.head_code.bytes.data(), head);
        EXPECT_GT(band.row_ends.back(), 2 * 100 * 1000 / 8) << "ratio " << ratio;
        EXPECT_EQ(band.pixels.data(), pixels);
        EXPECT_EQ(band.samples.data(), samples);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(band.row_code[r].bytes.data(), rows[r]) << "ratio " << ratio << " row " << r;
            // Noise at quality 100 is a long code: the room is no formality.
            if (r < static_cast<std::size_t>(band.mcu_rows)) {
                EXPECT_GT(band.row_code[r].bytes.size(), 100 * 1000 / 8) << "ratio " << ratio;
            }
        }
    }
}

// Every thread count's bands, the calling thread's alone included, are no
// taller than the layout the records have room for.
TEST(BandRecords, NoBandPlanIsTallerThanTheRecordsRoom) {
    EncoderSettings settings;
    for (const int width : {16, 100, 1000, 6000, 32000}) {
        const ScanPlan plan = prepare_scan(make_frame_config(settings), ImageGeometry{static_cast<int16_t>(width), 4000, 0}, false);
        const int16_t tallest = tallest_band_layout(plan).mcu_rows_per_band;
        for (int threads = 1; threads <= 1024; threads *= 2) {
            EXPECT_LE(band_plan(plan, threads).layout.mcu_rows_per_band, tallest) << width << " " << threads;
        }
    }
}

}  // namespace
}  // namespace zr

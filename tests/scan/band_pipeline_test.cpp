// The scan's bands through the threaded pipeline against the same bands
// one after the other on the calling thread: for every MCU layout, with and
// without restarts, coding and counting, bands of one MCU row up to many,
// several thread counts and bands in flight, the output bytes, the console
// bytes, the symbol counts and the way the pass ended must be the same —
// also when the input is cut short or the output refuses a write.
#include "scan/band_pipeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "entropy/huffman_codes.h"
#include "input/raster_input.h"
#include "quant/frame_config.h"
#include "scan/band_join.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// Tiles of flat colour and of noise, so that bands differ in their length.
std::string textured_raster(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool noisy = ((x / 13) + (y / 11)) % 3 == 0;
            for (int c = 0; c < 3; ++c) {
                const auto v = noisy ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(40 * c + (x / 13) * 9);
                bytes[static_cast<std::size_t>((y * width + x) * 3 + c)] = static_cast<char>(v);
            }
        }
    }
    return bytes;
}

struct Mode {
    bool grey;
    uint8_t ratio;
    bool restart;
    uint8_t quality;
};

struct PassResult {
    ScanOutcome outcome;
    std::string bytes;    // the output file
    std::string console;  // standard output
    ScanCounts totals{};
};

// The counts of a pass that stopped early are never used.
bool same(const PassResult& a, const PassResult& b) {
    return a.outcome.end == b.outcome.end && a.outcome.error == b.outcome.error && a.bytes == b.bytes &&
           a.console == b.console && (a.outcome.end != ScanEnd::complete || a.totals == b.totals);
}

std::string file_contents(std::FILE* f) {
    std::fflush(f);
    const long size = std::ftell(f);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::rewind(f);
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) ADD_FAILURE() << "read back";
    return bytes;
}

class BandPipelineTest : public ::testing::Test {
protected:
    void TearDown() override { close_input(input_); }

    void open(int width, int height, const std::string& pixels) {
        dir_.write("IMG.RGB", pixels);
        dir_.write("IMG.IPR", std::to_string(width) + " " + std::to_string(height) + " 0 0");
        testing::internal::CaptureStdout();
        geometry_ = prepare_input(input_, (dir_.path() / "IMG.RGB").string());
        testing::internal::GetCapturedStdout();
    }

    void set_mode(const Mode& mode) {
        EncoderSettings settings;
        settings.monochrome = mode.grey;
        settings.sampling_ratio = mode.ratio;
        settings.quality = mode.quality;
        frame_ = make_frame_config(settings);
        derive_huffman_codes(frame_);
        codes_ = scan_codes(frame_);
        plan_ = prepare_scan(frame_, geometry_, mode.restart);
    }

    // One pass with bands of about band_pixels; threads == 0 runs them in
    // turn. out_stream == nullptr: into a fresh temporary file.
    PassResult pass(bool counting, int64_t band_pixels, int threads, int32_t in_flight,
                    std::FILE* out_stream = nullptr) {
        OwnedFile file(out_stream == nullptr ? std::tmpfile() : nullptr);
        OutputBuffer out;
        out.stream = out_stream == nullptr ? file.get() : out_stream;
        ProgressScale progress = progress_scale_for(geometry_.height);
        PassResult result;
        ScanJoin join = begin_join(plan_, counting ? nullptr : &codes_, progress, &out, &result.totals);
        const BandLayout layout = band_layout(plan_, band_pixels);
        testing::internal::CaptureStdout();
        if (threads == 0) {
            result.outcome = run_bands_in_turn(input_.stream.get(), plan_, join.codes, layout, join);
        } else {
            WorkerPool pool(threads);
            result.outcome = run_band_pipeline(input_.stream.get(), plan_, join.codes, layout, join, in_flight, pool);
        }
        if (result.outcome.end == ScanEnd::complete) result.outcome = finish_join(join);
        result.console = testing::internal::GetCapturedStdout();
        if (file) {
            EXPECT_TRUE(write_buffered(out));
            result.bytes = file_contents(file.get());
        } else {
            result.bytes = std::string(out.bytes.begin(), out.bytes.begin() + out.fill);
        }
        return result;
    }

    test::TempDir dir_;
    ImageGeometry geometry_;
    InputFiles input_;
    FrameConfig frame_;
    ScanCodes codes_{};
    ScanPlan plan_;
};

const Mode modes[] = {{true, 2, false, 75},  {false, 1, false, 95}, {false, 2, false, 75}, {false, 4, false, 50},
                      {true, 2, true, 100},  {false, 1, true, 75},  {false, 2, true, 100}, {false, 4, true, 75}};

TEST_F(BandPipelineTest, ThreadsGiveTheBytesOfOneThread) {
    // A flat image too: each band's first MCU is then only a few bits, and
    // where a band starts depends on bits of the bands before it.
    const struct {
        int width, height;
        bool flat;
    } sizes[] = {{17, 33, false}, {250, 40, false}, {5, 203, false}, {123, 97, false}, {24, 300, true}};
    for (const auto& size : sizes) {
        open(size.width, size.height,
             size.flat ? std::string(3 * static_cast<std::size_t>(size.width * size.height), '\x50')
                       : textured_raster(size.width, size.height, 11));
        for (const Mode& mode : modes) {
            set_mode(mode);
            for (const bool counting : {false, true}) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " grey " << mode.grey << " ratio "
                                                << int{mode.ratio} << " restart " << mode.restart << " counting "
                                                << counting);
                // Whole image in one band, one after the other: the reference.
                const PassResult reference = pass(counting, int64_t{1} << 30, 0, 1);
                ASSERT_EQ(reference.outcome.end, ScanEnd::complete);
                EXPECT_TRUE(same(pass(counting, 1, 0, 1), reference)) << "bands of one load in turn";
                for (const int threads : {2, 3, 8}) {
                    for (const int32_t in_flight : {2, 3, 9}) {
                        EXPECT_TRUE(same(pass(counting, 1, threads, in_flight), reference))
                            << threads << " threads, " << in_flight << " bands in flight";
                    }
                }
                EXPECT_TRUE(same(pass(counting, 4000, 3, 4), reference)) << "larger bands";
            }
        }
        close_input(input_);
    }
}

// The pass ends at the row whose load came up short, after the console
// bytes and output bytes of the rows before it, however far ahead the
// other stages had got.
TEST_F(BandPipelineTest, AShortInputEndsThePassAtTheSameRow) {
    const int width = 61;
    const int height = 150;
    const std::string whole = textured_raster(width, height, 5);
    for (const std::size_t keep : {std::size_t{0}, std::size_t{3 * 61 * 16}, std::size_t{3 * 61 * 77 + 8},
                                   std::size_t{3 * 61 * 149}}) {
        open(width, height, whole.substr(0, keep));
        for (const Mode& mode : {modes[2], modes[7], modes[4]}) {
            set_mode(mode);
            for (const bool counting : {false, true}) {
                SCOPED_TRACE(testing::Message() << keep << " bytes, ratio " << int{mode.ratio} << " counting "
                                                << counting);
                const PassResult reference = pass(counting, 1, 0, 1);
                EXPECT_EQ(reference.outcome.end, ScanEnd::short_data);
                for (const int threads : {2, 8}) EXPECT_TRUE(same(pass(counting, 1, threads, 5), reference)) << threads;
                EXPECT_TRUE(same(pass(counting, 3000, 3, 3), reference)) << "larger bands";
            }
        }
        close_input(input_);
    }
}

// A refused write ends the pass at the byte that needed the buffer written,
// with the buffer still full, as on one thread.
TEST_F(BandPipelineTest, ARefusedWriteEndsThePassAtTheSameByte) {
    open(250, 300, textured_raster(250, 300, 9));
    const OwnedFile full(std::fopen("/dev/full", "wb"));
    ASSERT_TRUE(full);
    for (const Mode& mode : {modes[1], modes[6]}) {
        set_mode(mode);
        const PassResult reference = pass(false, 1, 0, 1, full.get());
        EXPECT_EQ(reference.outcome.end, ScanEnd::write_failed);
        EXPECT_NE(reference.outcome.error, 0);
        EXPECT_EQ(reference.bytes.size(), output_buffer_size);
        for (const int threads : {2, 8}) {
            EXPECT_TRUE(same(pass(false, 1, threads, 4, full.get()), reference)) << threads;
        }
    }
}

}  // namespace
}  // namespace zr

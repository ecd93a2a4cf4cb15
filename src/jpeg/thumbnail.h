// The preview thumbnail's pass over the input: bands of rows read and
// summed side by side on the run's workers, joined in row order with the
// console lines, ticks, ESC polls and bytes of one row after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "common/image.h"
#include "console/progress.h"
#include "entropy/output_buffer.h"
#include "scan/scan_rider.h"
#include "scan/worker_pool.h"

namespace zr {

// How the pass cuts the image: units of unit_rows input rows, each cut into
// `parts` bands of about equal height, each read chunk_rows rows at a time,
// and how many bands are in flight. Any cut gives the same bytes; the one
// chosen keeps a thumbnail row's column sums in one band where it can.
struct ThumbnailBands {
    int32_t unit_rows = 1;
    int32_t parts = 1;
    int32_t chunk_rows = 1;
    int32_t in_flight = 1;
};

ThumbnailBands thumbnail_bands(const ImageGeometry& geometry, int16_t divisor, int threads);

// The memory the pass obtains on one thread, for the reserve kept for it.
std::size_t thumbnail_memory(const ImageGeometry& geometry, int16_t divisor);

// Reads the whole input once (each band at its own place in the file, the
// stream not moved) and emits the thumbnail pixels (R, G, B, rows top to
// bottom) into out; on the pool's threads when it has more than one.
void make_thumbnail(OutputBuffer& out, std::FILE* in, const ImageGeometry& geometry, int16_t divisor,
                    ProgressScale& progress, WorkerPool& pool);

// The same with a given cut, on the calling thread when pool is null.
void make_thumbnail(OutputBuffer& out, std::FILE* in, const ImageGeometry& geometry, int16_t divisor,
                    ProgressScale& progress, WorkerPool* pool, const ThumbnailBands& bands);

// The thumbnail made from the scan's own reads of the input, not a pass of
// its own (see ScanRider): its console lines, ticks, ESC polls, bytes and
// ending are those of make_thumbnail, in the same order. Its pixels are
// held, for the caller to put in their place once the scan is through.
class ThumbnailRider final : public ScanRider {
public:
    // For a scan of `records` bands in flight, none taller than band_rows
    // rows; null when the memory cannot be had (the caller then makes the
    // thumbnail in a pass of its own).
    static std::unique_ptr<ThumbnailRider> make(const ImageGeometry& geometry, int16_t divisor,
                                                ProgressScale& progress, std::size_t records, int32_t band_rows);
    ~ThumbnailRider() override;
    ThumbnailRider(const ThumbnailRider&) = delete;
    ThumbnailRider& operator=(const ThumbnailRider&) = delete;

    // Prints the pass's opening lines and scale; before_scan is what the run
    // prints once the thumbnail is done, up to the scan's console.
    void begin(std::function<void()> before_scan);

    void take_rows(std::size_t record, const Band& band) override;
    RiderStep join_rows(std::size_t record) override;
    void finish() override;

    // After the scan returned rider_ended: ends the run as the pass would have.
    [[noreturn]] void end_run();

    // The thumbnail's pixels, once the pass is done.
    const std::vector<uint8_t>& pixels() const;

private:
    struct State;
    explicit ThumbnailRider(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace zr

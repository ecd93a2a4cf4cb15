// The preview thumbnail's pass over the input: bands of rows read and
// summed side by side on the run's workers, joined in row order with the
// console lines, ticks, ESC polls and bytes of one row after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/image.h"
#include "console/progress.h"
#include "entropy/output_buffer.h"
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

}  // namespace zr

// The JFIF APP0 segment and the geometry of the optional uncompressed RGB
// preview thumbnail it carries (made by jpeg/thumbnail.h).
#pragma once

#include <cstdint>

#include "common/image.h"
#include "common/settings.h"
#include "console/progress.h"
#include "entropy/output_buffer.h"
#include "input/raster_input.h"
#include "scan/worker_pool.h"

namespace zr {

// Largest thumbnail accepted, in bytes of RGB data.
inline constexpr int32_t max_thumbnail_bytes = 25600;

struct ThumbnailGeometry {
    int16_t divisor = 1;  // one thumbnail pixel per divisor x divisor input pixels
    int16_t width = 0;
    int16_t height = 0;
    int32_t size_bytes = 0;  // 3 x width x height
};

// The reduction for an image of width x height with the width target; an
// explicit target always decides the divisor, the automatic one only when
// a tenth of the width is not already near it. Both dimensions end up at
// most 255 and the divisor at least 1.
ThumbnailGeometry thumbnail_geometry(int16_t width, int16_t height, int16_t target,
                                     bool explicit_target);

// Writes APP0 up to the thumbnail's pixels (the whole segment without a
// thumbnail) and returns the thumbnail's geometry, all zero without one;
// ends the run when the thumbnail would be too large.
ThumbnailGeometry write_app0_fields(OutputBuffer& out, const EncoderSettings& settings, const ImageGeometry& geometry);

// Writes APP0, with the thumbnail when the preview option is on, made on
// the pool's threads. The input stream is read at its own places, not moved.
void write_app0(OutputBuffer& out, InputFiles& input, const EncoderSettings& settings, const ImageGeometry& geometry,
                ProgressScale& progress, WorkerPool& pool);

}  // namespace zr

// The encoding driver: what the scan needs obtained before the output is
// created, then the stream's segments in their fixed order, the optional
// counting pass and the coding pass.
#pragma once

#include <cstdint>
#include <memory>

#include "common/image.h"
#include "common/settings.h"
#include "entropy/output_buffer.h"
#include "input/raster_input.h"
#include "quant/frame_config.h"
#include "scan/band_memory.h"
#include "scan/scan_pass.h"
#include "scan/scan_plan.h"
#include "scan/worker_pool.h"

namespace zr {

// Everything an encode uses beyond what it finds on the stack: the worker
// threads, the band records with their memory, and a reserve in the heap for
// the calling thread's own blocks (the thumbnail's rows, the output
// stream's buffer), given back just before the output is created.
struct EncodeSetup {
    FrameConfig frame;
    ScanPlan plan;
    int threads = 1;     // the run's scan threads, worked out once
    BandPlan bands_plan; // how their scan cuts the image
    std::unique_ptr<WorkerPool> pool;
    ScanBands bands;
    std::unique_ptr<uint8_t[]> reserve;
};

// Obtains it all. The workers the system refuses are left out, and fewer
// are kept while their bands' memory cannot be had; memory that cannot be
// had even for the calling thread alone ends the run with the input area's
// memory error.
void prepare_encode(const EncoderSettings& settings, const ImageGeometry& geometry, EncodeSetup& setup);

// Gives the reserve back to the heap, for the blocks it was kept for.
void release_reserve(EncodeSetup& setup);

// Writes the whole JPEG stream of the open input into out.
void encode_image(const EncoderSettings& settings, const ImageGeometry& geometry, EncodeSetup& setup,
                  InputFiles& input, OutputBuffer& out);

}  // namespace zr

// One band of the scan: a run of MCU rows that starts on a 16-row boundary
// of the input (where the reader of the scan has always loaded its rows), its
// pixels, how its read ended, what its coding produced (a bit segment per
// MCU row, or symbol counts) and those bits joined into the bytes of the file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/image.h"
#include "entropy/coded_output.h"
#include "entropy/block_encoder.h"
#include "pixel/band_blocks.h"
#include "scan/scan_plan.h"

namespace zr {

// The rows the reader of the scan has always loaded at a time: a load's
// progress tick and its failure fall on its first row.
inline constexpr int32_t rows_per_load = 16;

// How the bands cut the image: band b holds MCU rows [b k, b k + k).
struct BandLayout {
    int16_t mcu_rows_per_band = 1;
    int32_t band_count = 0;
};

// Bands of about target_pixels pixels (at least one MCU row, and always a
// whole number of 16-row loads of the input).
BandLayout band_layout(const ScanPlan& plan, int64_t target_pixels);

// What stopped the read of a band before its last row.
enum class ReadStop : uint8_t {
    none,
    read_failed,  // the system refused a read
    short_data,   // the file ends before the band's last row
};

struct Band {
    int32_t index = 0;
    int16_t first_mcu_row = 0;
    int16_t mcu_rows = 0;
    int32_t first_pixel_row = 0;
    int32_t pixel_rows = 0;  // rows of the image in the band, read or not
    // Its pixels; once they are coded, the room its joined bytes go into.
    std::vector<uint8_t, UninitializedAllocator<uint8_t>> pixels;

    int32_t rows_read = 0;  // whole rows the read gave
    ReadStop stop = ReadStop::none;
    int32_t stop_row = 0;  // the 16-row load that failed: its first pixel row
    int stop_error = 0;    // errno of a failed read
    int16_t complete_mcu_rows = 0;  // MCU rows before the failed load

    // The coding of the complete rows. Without restarts the band's first
    // MCU depends on the band before: it is left quantized in head until the
    // bands before are placed, then coded into head_code, and every other
    // MCU is coded after it.
    std::vector<BitSegment> row_code;    // one per MCU row, closed: its bytes hold every bit
    std::vector<uint64_t> row_lengths;   // their lengths in bits
    McuBuffer head{};
    BitSegment head_code;                // closed, as the rows
    uint64_t head_length = 0;            // 0 when the band has no head MCU
    std::array<int16_t, max_components> last_dc{};
    ScanCounts counts{};

    // The band's bytes in the file, in `pixels`: the rows joined after the
    // bits the bands before end in, stuffed, with their restart markers.
    // Row i's restart (the pad before it and its marker) is at
    // [row_ends[i - 1], row_starts[i]), its bits at [row_starts[i],
    // row_ends[i]) (row_ends[-1] taken as 0); a band that stopped early has
    // the restart of the row that failed, and no bits for it.
    CodeTail start_tail;
    std::vector<std::size_t> row_starts;
    std::vector<std::size_t> row_ends;

    // Working blocks of the coding stage, one run of MCUs' each.
    std::vector<Block> samples;     // laid out, then transformed in place
    BandScratch scratch;            // the layout kernel's row buffers
    std::vector<Block> quantized;   // in zigzag order, for the coder
};

// Sets the band's rows for band `index` of the layout; keeps its storage.
void assign_band(Band& band, const ScanPlan& plan, const BandLayout& layout, int32_t index);

}  // namespace zr

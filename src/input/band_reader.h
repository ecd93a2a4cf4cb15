// Sequential reading of the input raster in bands of 16 rows, with pixel
// fetch and edge replication.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zr {

struct Pixel {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// Opens the input (running a plug-in if needed), probes its geometry and
// obtains the row buffers.
void prepare_input();

// The pixels (x .. x + 7, y), each clamped to the image: the last column and
// row stand in for those beyond the edges. The scan asks for rows in MCU
// order; a request at column 0 moves the progress scale and, on a multiple
// of 16, loads the next band.
void fetch_row8(int16_t x, int16_t y, std::array<Pixel, 8>& out);

// Puts the input stream back at its first pixel.
void rewind_input();

// Closes the input stream if it is open.
void close_input();

// The open input stream, for the thumbnail maker's own row reads.
std::FILE* input_stream();

// Reads one whole row (row.size() bytes) of the image. A row the file does
// not hold in full ends the run: stale or partial rows would encode a wrong
// picture.
void read_image_row(std::FILE* in, std::vector<uint8_t>& row);

// Releases the row buffers (the exit routine does this on every way out).
void release_row_band();

}  // namespace zr

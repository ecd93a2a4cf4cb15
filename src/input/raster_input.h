// The input raster: opening and announcing it, its geometry, whole-row
// reads, rewinds and the close, over the run's record of its input files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/image.h"
#include "input/plugins.h"

namespace zr {

// The files a run reads its picture from: the open stream, the file that
// gave its size, and a converter's temporary image. Closed and removed by
// the run control however the run ends.
struct InputFiles {
    File stream;
    std::string size_file;
    TempImage temp;
};

// Opens the input (running a converter if needed), announces it and probes
// its geometry; ends the run when any of that fails.
ImageGeometry prepare_input(InputFiles& input, const std::string& input_name);

// Closes the input stream if it is open. After an error already reported a
// failure is not reported again.
void close_input(InputFiles& input, bool after_error = false);

// How a read of whole rows ended.
enum class ReadEnd : uint8_t {
    complete,  // every row asked for
    short_data,  // the file ends inside or before a row
    failed,    // the system refused the read (error holds errno)
};

struct RowsRead {
    int32_t rows = 0;  // whole rows read
    ReadEnd end = ReadEnd::complete;
    int error = 0;
};

// Reads up to `rows` whole rows of row_bytes each into dest, from image row
// first_row on, without moving the stream and without ending the run: the
// caller reports a short file or a failure. Safe on several threads at once.
RowsRead read_rows_at(std::FILE* in, const ImageGeometry& geometry, int32_t first_row, uint8_t* dest, int32_t rows);

}  // namespace zr

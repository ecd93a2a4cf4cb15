// The output .jpg file from its creation to its end: kept after success,
// deleted after any error.
#pragma once

#include <string>

#include "common/file.h"
#include "common/settings.h"
#include "entropy/output_buffer.h"
#include "host/files.h"
#include "input/raster_input.h"

namespace zr {

// The JPEG is written as a new file beside the output and moved onto it
// only when complete, so that a failed run leaves an earlier file of that
// name as it was. What is not a regular file (a device, a FIFO) cannot be
// replaced and is written in place.
struct OutputFile {
    File stream;
    OutputBuffer buffer;
    std::string target;  // the output name, or the file a link points at
    host::NewFile file;  // the new file while it is written
    bool in_place = false;
    bool replaces_data = false;  // the target held data when the new file was made
    bool open = false;           // created and not yet closed: the run control closes it
};

// The output name as created: ".jpg" appended when the name has no "." at
// all; the last path component upper-cased unless disabled or the name holds
// a Shift-JIS double-byte character (or, with utf8_names, is UTF-8 beyond
// ASCII).
std::string complete_output_name(const std::string& name, bool uppercase, bool utf8_names);

// Announces and creates the output, refusing a file the run reads (input);
// every byte of the file goes through the buffer returned, which stays valid
// until close_output.
OutputBuffer& open_output(OutputFile& output, const InputFiles& input, const EncoderSettings& settings);

// Writes what is buffered and keeps the file; or, after an error already
// reported, deletes it, reporting no further failure. A file that takes
// the place of one holding data is on disk before the move, so that a power
// loss leaves the one or the other; a new name is moved at once, the data
// left to the system's write-back.
void close_output(OutputFile& output, bool after_error = false);

}  // namespace zr

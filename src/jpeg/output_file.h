// The output .jpg file from its creation to its end: kept after success,
// deleted after any error.
#pragma once

#include <string>

#include "common/settings.h"
#include "entropy/output_buffer.h"

namespace zr {

// The output name as created: ".jpg" appended when the name has no "." at
// all; the last path component upper-cased unless disabled or the name holds
// a Shift-JIS double-byte character.
std::string complete_output_name(const std::string& name, bool uppercase);

// Announces and creates the output; every byte of the file goes through the
// buffer returned, which stays valid until close_output. With
// `flush_in_background` (for a run that uses threads anyway) a replacement
// is flushed to disk by a thread of its own as it grows.
OutputBuffer& open_output(const EncoderSettings& settings, bool flush_in_background);

// Writes what is buffered and keeps the file, or deletes it after an error.
void close_output();

}  // namespace zr

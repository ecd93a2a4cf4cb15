// The output .jpg file from its creation to its end: kept after success,
// deleted after any error.
#pragma once

#include <string>

namespace zr {

// The output name as created: ".jpg" appended when the name has no "." at
// all; the last path component upper-cased unless disabled or the name holds
// a Shift-JIS double-byte character.
std::string complete_output_name(const std::string& name, bool uppercase);

void open_output();
void close_output();

}  // namespace zr

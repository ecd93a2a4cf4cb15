// Typed text on the console: file names, options as given, names from the
// environment, made harmless for a terminal and exact for anything else.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zr::host {

// text as it is to be written to stream: on a terminal without its control
// characters (see without_controls; UTF-8 ones when the terminal decodes
// UTF-8), elsewhere byte for byte.
std::string shown_text(std::FILE* stream, std::string_view text);

// text with each control character replaced by one "?": the C0 controls
// and DEL always; with utf8, also U+0080..U+009F as encoded (C2 80..C2 9F).
// Bytes 80..9F on their own are left: they are Shift-JIS lead bytes, and
// a UTF-8 terminal does not take them for controls.
std::string without_controls(std::string_view text, bool utf8);

}  // namespace zr::host

// The COM segment: a comment file or the user's name, then optionally a
// one-line record of the encoding options.
#pragma once

#include <string>

#include "common/settings.h"
#include "entropy/output_buffer.h"

namespace zr {

// Longest comment accepted, in bytes (the length field then reads 2052).
inline constexpr std::size_t max_comment_bytes = 2050;

// The options as a command line fragment, always ending with a blank,
// e.g. ">ZRx -s2 -q75 -2 -r -p80 ".
std::string parameter_string(const EncoderSettings& s);

// Writes at most one COM segment; none when there is nothing to say. Its
// console lines go to standard output, or onto *held when it is given (only
// where the segment cannot fail: comment_cannot_fail).
void write_comment(OutputBuffer& out, const EncoderSettings& settings, std::string* held = nullptr);

// Whether write_comment can only succeed: no comment file is read and the
// text fits.
bool comment_cannot_fail(const EncoderSettings& settings);

}  // namespace zr

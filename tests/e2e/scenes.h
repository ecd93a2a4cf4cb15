// Shared scenes of the safety tests: an encode slow enough to be stopped or
// signalled half-way, an earlier output file, terminal settings, and the
// temporary names a run may leave behind.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace zr::e2e {

// A.RGB and A.IPR (3000 x 3000) in dir: encoded with slow_args, a run that
// is still busy well after its scan has begun.
void write_slow_input(const fs::path& dir);
inline const std::vector<std::string> slow_args = {"-2", "A"};

// Starts zr with slow_args and returns once the scan has begun (its scale
// is on the console), or null when it never did.
std::unique_ptr<Child> start_slow_encode(const RunOptions& opts);

// Writes a recognisable earlier output (it begins as a JPEG does) and
// returns its bytes.
Bytes write_earlier_output(const fs::path& path);

// True when p is a regular file holding exactly bytes.
bool holds(const fs::path& p, const Bytes& bytes);

// Names in dir that only a run's temporary files would have: hidden ".zr-"
// files (an output being written) and "zr-" directories (a converter's).
std::vector<std::string> leftovers(const fs::path& dir);

// The name on the "Input File" line, or "" when there is none.
std::string announced_input(const std::string& out);

// True when name is prefix + "zr-" + six characters + "/ZRENCIMG.DJP".
bool is_temp_image_name(const std::string& name, const std::string& prefix);

// What follows the "Output File" line of name.
std::string after_announcement(const std::string& out, const std::string& name);

bool cooked(const termios& t);
bool same_mode(const termios& a, const termios& b);

}  // namespace zr::e2e

// A scratch directory for fuzz targets whose code under test reads files:
// made once per process under the temporary directory, removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zr::fuzz {

// The directory, made on first use.
const std::string& scratch_dir();

// Writes `size` bytes to `name` in the scratch directory, replacing it, and
// returns its path.
std::string write_scratch(const std::string& name, const uint8_t* data, std::size_t size);

}  // namespace zr::fuzz

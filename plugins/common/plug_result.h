// Outcome of a converter step: the kind of failure and a short detail text,
// handed up to the program's entry, which prints it and picks the exit code.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace zr {

enum class PlugError {
    none,
    usage,          // wrong command line
    open_input,     // input file missing or unreadable
    bad_magic,      // not a file of the converter's format
    bad_header,     // header fields that contradict each other
    unsupported,    // a valid variant this converter does not read
    too_large,      // wider or taller than 32767 pixels
    too_large_interlaced,  // an interlaced image too big to hold whole
    too_large_canvas,      // a picture of several blocks too big to compose whole
    bad_size,       // zero or negative size
    truncated,      // the file ends before the image does
    palette_index,  // a pixel names a colour the palette does not have
    decode,         // the format library failed on the image data
    write_output,   // the .DJP file could not be written
    no_memory,
    memory_bound,   // reading the file would take more memory than the converters allow
};

struct PlugResult {
    PlugError error = PlugError::none;
    std::string detail;

    bool ok() const { return error == PlugError::none; }
};

inline PlugResult plug_fail(PlugError error, std::string detail = {}) {
    return PlugResult{error, std::move(detail)};
}

// A pixel that names colour `index` of a palette of `palette_size` colours.
inline PlugResult palette_index_failure(unsigned index, std::size_t palette_size) {
    return plug_fail(PlugError::palette_index,
                     std::to_string(index) + ", " + std::to_string(palette_size) + " colours");
}

}  // namespace zr

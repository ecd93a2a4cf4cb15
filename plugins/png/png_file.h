// One PNG file read through libpng. libpng reports errors by longjmp, so
// every call into it happens inside one of these methods, each under its own
// setjmp and holding no C++ object of its own: an error comes back as
// `false` with libpng's words and never jumps over a destructor.
#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace zr {

// What the callbacks share with the methods; plain data, so that libpng's
// longjmp may leave the callbacks at any point.
struct PngReadState {
    std::FILE* file = nullptr;
    bool ended_early = false;  // the file ended before libpng had its data
    bool read_failed = false;  // the system failed a read
    std::array<char, 256> error_text{};
    std::array<char, 256> colour_warning{};  // libpng's words on a colour chunk it dropped
};

class PngFile {
public:
    // Takes over `file`, which must be at its start.
    explicit PngFile(std::FILE* file);
    ~PngFile();
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    // Sets libpng up (sizes up to 32767, no ancillary chunk but tRNS and
    // the colour chunks and eXIf kept) and reads everything up to the image data.
    bool start();

    // Asks for rows of 8- or 16-bit samples: palette images one index a
    // byte; the others grey, grey + alpha, RGB or RGBA, with a tRNS colour
    // turned into alpha. Rows of interlaced images come pass by pass, each
    // pass's rows as narrow as the pass.
    bool prepare_rows(bool palette);

    bool read_row(uint8_t* row);

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }
    const PngReadState& state() const { return state_; }

private:
    PngReadState state_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

}  // namespace zr

// The option values and file names of one run, filled by the command line
// and handed to whatever needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zr {

// Longest file name accepted, in bytes, after any extension is appended.
inline constexpr std::size_t max_name_length = 4095;

struct EncoderSettings {
    uint8_t sampling_ratio = 2;  // 1 (1x1), 2 (2x1) or 4 (2x2)
    uint8_t quality = 50;        // 1..100
    int16_t preview_width = 0;   // thumbnail width target
    bool monochrome = false;
    bool restart_markers = false;
    bool use_comment_file = false;
    bool two_pass = false;
    bool embed_preview = false;
    bool embed_parameters = false;
    bool preview_width_explicit = false;
    bool uppercase_output_name = true;
    // Names are UTF-8 (the locale says so): a UTF-8 name beyond ASCII keeps its case.
    bool utf8_names = false;

    std::string input_name;
    std::string output_name;
    std::string comment_file_name;

    // Fraction bits of samples, coefficients and scaled quantizers.
    static constexpr uint8_t coef_shift = 4;
    // 128 in sample units, subtracted from Y only.
    static constexpr int16_t level_shift = 128 << coef_shift;
};

}  // namespace zr

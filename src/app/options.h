// Command-line options, their echo texts, and the usage screen.
#pragma once

#include <string>
#include <string_view>

#include "common/settings.h"

namespace zr {

// What the arguments ask for instead of an encode: the usage screen
// (--help) or the version (--version), the first of them before "--".
enum class InfoRequest { none, help, version };
InfoRequest info_request(int argc, char** argv);

// Fills settings from the arguments, echoing every option. An invalid
// option ends the run with the option error. Without arguments: usage,
// exit 1. "--" ends the options: every later argument is a file name.
void parse_command_line(int argc, char** argv, EncoderSettings& settings);

// Validates one option argument (it starts with "-") and applies it to s.
// Returns the echo text to print after the option, or nothing when invalid.
struct OptionOutcome {
    bool valid = false;
    std::string echo;
};
OptionOutcome apply_option(std::string_view arg, EncoderSettings& s);

// The usage screen, with the defaults of settings.
void print_usage(const EncoderSettings& settings);

}  // namespace zr

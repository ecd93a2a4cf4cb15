// The run sequence: one encode from the banner to the exit code.
#pragma once

#include <string>

#include "input/raster_input.h"
#include "jpeg/encode.h"
#include "jpeg/output_file.h"

namespace zr {

// What one run has open, made by run_program and passed down to what opens
// or reads it, so that the end of the run, however it comes, can undo it.
// The scan's workers and memory are held here too, and so live until the
// process ends: stopping the workers is no part of any end of a run.
struct Run {
    InputFiles input;
    OutputFile output;
    EncodeSetup setup;
};

[[noreturn]] void run_program(int argc, char** argv);

void print_banner();

// The input name completed with ".RGB" or ".Q0"; ends the run when no file
// is found.
std::string resolve_input_name(const std::string& name);

// The name as completed by the rules above, before the existence checks:
// ".RGB" when the name has no extension of its own.
std::string with_default_extension(const std::string& name);

// The name cut at its last "." (which must exist) with ".Q0" appended.
std::string with_q0_extension(const std::string& name);

}  // namespace zr

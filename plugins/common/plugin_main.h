// The part every converter program shares: the command line the encoder gives
// them, the .DJP output, the console report of a failure and the exit code.
#pragma once

#include <string>

#include "common/plug_result.h"
#include "common/row_sink.h"

namespace zr {

struct PluginIdentity {
    const char* program;      // "TIF_PLUG", for the usage text
    const char* prefix;       // "[TIF_PLUGｴﾗｰ] " in code page 932
    const char* format_name;  // "TIFF", for the wrong-magic text
};

// Reads `input_path` and delivers its image to `sink`.
using Converter = PlugResult (*)(const std::string& input_path, RowSink& sink);

// The input and output names from argv, which must read "", "DJ505JC",
// input, output and at most one further argument (the encoder passes "L" to
// the TIFF converter, "-H" to the PIC2 one and nothing to the others; none
// needs it).
struct PluginArgs {
    std::string input_name;
    std::string output_name;
};
PlugResult parse_plugin_args(int argc, const char* const* argv, PluginArgs& args);

// The text printed for a failure, prefix and line end included.
std::string failure_text(const PluginIdentity& identity, const PlugResult& result);

// The whole program: 0 once the complete .DJP file is in place; otherwise
// the failure is printed on standard output, no .DJP file is left and the
// result is 1.
int run_plugin(int argc, const char* const* argv, const PluginIdentity& identity,
               Converter convert);

}  // namespace zr

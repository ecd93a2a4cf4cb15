// Program run sequence: banner, options, input name, tables, input, what
// the scan needs, output, the encoding driver and the elapsed time; and the
// one place where every end of a run, thrown from any depth, is caught.
#include "app/run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/exit.h"
#include "app/options.h"
#include "common/errors.h"
#include "common/names.h"
#include "common/settings.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/files.h"
#include "host/memory.h"
#include "input/raster_input.h"
#include "jpeg/encode.h"
#include "jpeg/output_file.h"
#include "messages.h"
#include "version.h"

namespace zr {
namespace {

// A file this long is taken for an empty raster, and the .Q0 file is tried.
constexpr int64_t q0_probe_size = 48;

bool beyond_ascii(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

void print_elapsed(int32_t seconds) {
    std::printf(msg::encode_time, seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

void run_sequence(Run& run, int argc, char** argv) {
    host::keep_large_blocks_in_heap();
    if (host::utf8_terminal(STDOUT_FILENO)) msg::use_utf8_messages();
    host::console_begin();
    EncoderSettings settings;
    switch (info_request(argc, argv)) {
    case InfoRequest::version:
        std::printf("zr %.*s\n", static_cast<int>(program_version.size()), program_version.data());
        stop_run(0);
    case InfoRequest::help:
        // Exactly the screen of a run without arguments, but a success.
        print_banner();
        print_usage(settings);
        stop_run(0);
    case InfoRequest::none:
        break;
    }
    print_banner();
    parse_command_line(argc, argv, settings);
    // Only a name beyond ASCII can keep its case for the locale's sake; the
    // locale's files are read for no other.
    settings.utf8_names = beyond_ascii(settings.output_name) && host::utf8_locale();
    if (settings.input_name.empty()) {
        std::fputs(msg::no_input_name, stdout);
        stop_run(1);
    }
    settings.input_name = resolve_input_name(settings.input_name);
    const int32_t start = host::clock_seconds();
    const ImageGeometry geometry = prepare_input(run.input, settings.input_name);
    EncodeSetup& setup = run.setup;
    prepare_encode(settings, geometry, setup);
    release_reserve(setup);
    OutputBuffer& out = open_output(run.output, run.input, settings);
    encode_image(settings, geometry, setup, run.input, out);
    close_output(run.output);
    close_input(run.input);
    print_elapsed(host::clock_seconds() - start);
}

}  // namespace

void print_banner() {
    std::fputs(msg::banner_rule, stdout);
    std::fputs(msg::banner_title, stdout);
    std::fputs(msg::banner_version, stdout);
    std::fputs(msg::banner_rule, stdout);
}

std::string with_default_extension(const std::string& name) {
    // A last dot that ends the name or a directory's name is no extension.
    const std::string_view extension = from_last_dot(name);
    if (extension.size() < 2 || extension[1] == '\\' || extension[1] == '/') return name + ".RGB";
    return name;
}

std::string with_q0_extension(const std::string& name) {
    return with_extension(name, ".Q0");
}

std::string resolve_input_name(const std::string& typed) {
    std::string name = with_default_extension(typed);
    const auto size = host::file_size(name);
    const bool q0 = !size || *size == q0_probe_size;
    if (q0) name = with_q0_extension(name);
    check_name_length(name);
    // A name kept is the file just found.
    if (q0 && !host::file_size(name)) {
        std::fputs(msg::input_not_found, stdout);
        stop_run(1);
    }
    return name;
}

void run_program(int argc, char** argv) {
    // On the stack: the end of the run reaches it without allocating.
    Run run;
    try {
        run_sequence(run, argc, argv);
    } catch (const RunEnd& end) {
        end_run(end, run);
    } catch (...) {
        // Memory or another resource the system refused where nothing could
        // stand in for it (a thread, say, or a lock): before the output
        // exists as when the scan's memory cannot be had, after it as any
        // other error, which deletes the partial file.
        end_run(fatal_end(msg::no_input_memory), run);
    }
    RunEnd complete;
    complete.code = 0;
    end_run(complete, run);
}

}  // namespace zr

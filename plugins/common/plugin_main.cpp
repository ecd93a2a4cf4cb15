// Argument checks, failure texts and the run of one conversion.
#include "common/plugin_main.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <vector>

#include "common/djp_header.h"
#include "common/djp_writer.h"
#include "common/memory_bound.h"
#include "host/console.h"
#include "host/files.h"
#include "host/shown_text.h"
#include "plugin_messages.h"

namespace zr {

namespace {

// The texts' encoding is settled before main, so that the programs' own
// records of their texts (the error prefix) already point at the right one.
const bool texts_in_utf8 = [] {
    // Standard output is the one to ask about, since run_plugin() prints its failures there.
    const bool utf8 = host::utf8_terminal(STDOUT_FILENO);
    if (utf8) msg::use_utf8_plugin_messages();
    return utf8;
}();

// The returned text serves failure_text() as a printf format with one string argument, so it may
// hold at most one %s and no other conversion. With no default case, compilers can warn when a new
// PlugError value has no text here.
const char* message_for(PlugError error) {
    switch (error) {
        case PlugError::usage: return msg::plug_usage;
        case PlugError::open_input: return msg::plug_open_input;
        case PlugError::bad_magic: return msg::plug_bad_magic;
        case PlugError::bad_header: return msg::plug_bad_header;
        case PlugError::unsupported: return msg::plug_unsupported;
        case PlugError::too_large: return msg::plug_too_large;
        case PlugError::too_large_interlaced: return msg::plug_interlaced_too_large;
        case PlugError::too_large_canvas: return msg::plug_canvas_too_large;
        case PlugError::bad_size: return msg::plug_bad_size;
        case PlugError::truncated: return msg::plug_truncated;
        case PlugError::palette_index: return msg::plug_palette_index;
        case PlugError::decode: return msg::plug_decode;
        case PlugError::write_output: return msg::plug_write_output;
        case PlugError::no_memory: return msg::plug_no_memory;
        case PlugError::memory_bound: return msg::plug_memory_bound;
        case PlugError::none: break;
    }
    return "";
}

}  // namespace

PlugResult parse_plugin_args(int argc, const char* const* argv, PluginArgs& args) {
    // The count is tested first, so argv[1] to argv[3] are read only when they exist. A fifth
    // argument is accepted and ignored, and args stays untouched on failure.
    if (argc < 4 || argc > 5 || argv[1] != djp_contract_tag || argv[2][0] == '\0' ||
        argv[3][0] == '\0') {
        return plug_fail(PlugError::usage);
    }
    args.input_name = argv[2];
    args.output_name = argv[3];
    return {};
}

std::string failure_text(const PluginIdentity& identity, const PlugResult& result) {
    std::string detail = result.detail;
    // For these two kinds the identity supplies the detail, replacing whatever the result carried.
    if (result.error == PlugError::usage) detail = identity.program;
    if (result.error == PlugError::bad_magic) detail = identity.format_name;
    // These texts end in "%s\n" with no separator before it, so a detail
    // there gets one.
    if ((result.error == PlugError::truncated || result.error == PlugError::no_memory) &&
        !detail.empty()) {
        detail = ": " + detail;
    }
    const char* format = message_for(result.error);
    // This first call only measures: the length it returns leaves out the terminating zero, hence
    // the + 1 below. A negative length means an encoding error and gives a buffer of one zero
    // byte.
    const int length = std::snprintf(nullptr, 0, format, detail.c_str());
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    std::snprintf(text.data(), text.size(), format, detail.c_str());
    return std::string(identity.prefix) + text.data();
}

int run_plugin(int argc, const char* const* argv, const PluginIdentity& identity,
               Converter convert) {
    PluginArgs args;
    PlugResult result = parse_plugin_args(argc, argv, args);
    if (result.ok()) {
        enforce_memory_bound();
        try {
            // The writer lives only inside the try block, so its destructor has run before a
            // failure is printed.
            DjpWriter writer(args.output_name);
            result = convert(host::resolve_read_path(args.input_name), writer);
            // Reached with a complete conversion only; a failing commit() turns the success into a
            // failure reported like the others.
            if (result.ok()) result = writer.commit();
        } catch (const std::bad_alloc&) {
            // The detail stays empty, so failure_text() adds no separator. Exceptions of other
            // types are not caught here.
            result = plug_fail(PlugError::no_memory);
        }
    }
    if (result.ok()) return 0;
    result.detail = host::shown_text(stdout, result.detail);  // it may hold the input's name
    std::fputs(failure_text(identity, result).c_str(), stdout);
    std::fflush(stdout);
    return 1;
}

}  // namespace zr

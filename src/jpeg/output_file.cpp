// Output file lifecycle: naming, creation, final flush, keep or delete.
#include "jpeg/output_file.h"

#include <cstdio>

#include "common/errors.h"
#include "common/file.h"
#include "common/run_state.h"
#include "common/settings.h"
#include "entropy/output_buffer.h"
#include "host/files.h"
#include "input/band_reader.h"
#include "messages.h"

namespace zr {
namespace {

File stream;

bool is_sjis_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

std::string complete_output_name(const std::string& name, bool uppercase) {
    std::string out = name;
    if (out.find('.') == std::string::npos) out += ".jpg";
    bool double_byte = false;
    for (const char c : out) double_byte = double_byte || is_sjis_lead_byte(static_cast<unsigned char>(c));
    if (uppercase && !double_byte) {
        // Directories before the last "/" are real, case-sensitive paths here.
        const auto slash = out.rfind('/');
        for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < out.size(); ++i) {
            if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
        }
    }
    return out;
}

void open_output() {
    settings.output_name = complete_output_name(settings.output_name, settings.uppercase_output_name);
    check_name_length(settings.output_name);
    std::printf(msg::output_file, settings.output_name.c_str());
    // Creating the output would truncate a file the run still has to read:
    // the image, the user's file a converter read it from, or the comment.
    const auto is_output = [](const std::string& name) {
        return host::same_file(settings.output_name, host::resolve_read_path(name));
    };
    if (host::is_open_file(settings.output_name, input_stream()) || is_output(settings.input_name) ||
        (settings.use_comment_file && is_output(settings.comment_file_name))) {
        fatal_error(msg::output_is_input);
    }
    stream.reset(std::fopen(settings.output_name.c_str(), "wb"));
    if (!stream) disk_error();
    output_buffer.stream = stream.get();
    output_buffer.fill = 0;
    run.output_open = true;
}

void close_output() {
    if (stream) {
        flush_output();
        output_buffer.stream = nullptr;
        // The file is released by this attempt whether or not it succeeds.
        if (std::fclose(stream.release()) != 0) disk_error();
    }
    if (run.error_state) {
        if (std::remove(settings.output_name.c_str()) != 0) disk_error();
        std::fputs(msg::deleted, stdout);
    } else {
        std::fputs(msg::complete, stdout);
    }
    run.output_open = false;
}

}  // namespace zr

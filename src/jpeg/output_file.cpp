// Output file lifecycle: naming, creation, final flush, keep or delete.
#include "jpeg/output_file.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/ascii.h"
#include "common/errors.h"
#include "common/file.h"
#include "common/name_case.h"
#include "console/abort.h"
#include "host/cleanup.h"
#include "host/console.h"
#include "host/files.h"
#include "host/shown_text.h"
#include "messages.h"

namespace zr {
namespace {

// Creating the output must not replace a file the run reads: the image, the
// user's file a converter read it from, the sidecar that gave the size, or
// the comment.
bool output_is_read_by_run(const EncoderSettings& settings, const InputFiles& input, const std::string& output_name) {
    // A name no file has yet is none of them: the inputs are not looked up.
    if (!host::path_exists(output_name)) return false;
    const auto is_output = [&output_name](const std::string& name) {
        return !name.empty() && host::same_file(output_name, host::resolve_read_path(name));
    };
    return host::is_open_file(output_name, input.stream.get()) || is_output(settings.input_name) ||
           is_output(input.size_file) ||
           (settings.use_comment_file && is_output(settings.comment_file_name));
}

// A file that is there, not empty and not a JPEG is no earlier output of
// a run: it is left alone. One that cannot be read is not judged, nor
// replaced.
void refuse_other_files(const std::string& output_name) {
    constexpr std::string_view jpeg_start = "\xFF\xD8\xFF";
    const host::FileHead head = host::read_head(output_name, jpeg_start.size());
    if (!head.regular) return;
    if (head.error != 0) {
        errno = head.error;
        disk_error();
    }
    if (!head.bytes.empty() && head.bytes != jpeg_start) fatal_error(msg::output_not_jpeg);
}

void watch_new_file(const OutputFile& output) { host::watch_partial_output(output.file.dir.fd, output.file.hidden); }

}  // namespace

std::string complete_output_name(const std::string& name, bool uppercase, bool utf8_names) {
    std::string out = name;
    if (out.find('.') == std::string::npos) out += ".jpg";
    if (uppercase && !keeps_typed_case(out, utf8_names)) {
        // Directories before the last "/" are real, case-sensitive paths here.
        const auto slash = out.rfind('/');
        for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < out.size(); ++i) {
            out[i] = ascii_upper(out[i]);
        }
    }
    return out;
}

OutputBuffer& open_output(OutputFile& output, const InputFiles& input, const EncoderSettings& settings) {
    const std::string name = complete_output_name(settings.output_name, settings.uppercase_output_name, settings.utf8_names);
    check_name_length(name);
    std::printf(msg::output_file, host::shown_text(stdout, name).c_str());
    // Under a name that nothing has yet, no file can be read by the run, be
    // refused, be a link or be written in place: the new file is made at once.
    const bool new_name = host::nothing_named(name);
    if (!new_name && output_is_read_by_run(settings, input, name)) fatal_error(msg::output_is_input);
    if (!new_name) refuse_other_files(name);
    // An abort that came before this point leaves the output alone.
    if (host::interrupt_received()) abort_run();
    output.stream.reset();
    output.file = host::NewFile{};
    output.in_place = false;
    output.replaces_data = false;
    const std::optional<std::string> target = new_name ? name : host::write_target(name);
    if (!target) disk_error();
    output.target = *target;
    if (!new_name && host::exists_not_regular(output.target)) {
        output.in_place = true;
        output.stream.reset(host::open_in_place(output.target));
    } else if (new_name || host::writable_in_place(output.target)) {
        output.stream.reset(host::create_beside(output.target, output.file));
        // An unnamed file is watched once it has a name.
        watch_new_file(output);
        output.replaces_data = output.stream && host::target_holds_data(output.file);
    }
    if (!output.stream) disk_error();
    output.buffer.stream = output.stream.get();
    output.buffer.fill = 0;
    output.buffer.writes = 0;
    output.buffer.written = 0;
    output.buffer.rewritable = !output.in_place;
    // The disk writes of a replacement start as it grows, so that the sync
    // before the rename waits for little more than the last of them.
    output.buffer.after_writes = output.replaces_data ? host::start_writeback : nullptr;
    output.open = true;
    return output.buffer;
}

void close_output(OutputFile& output, bool after_error) {
    // A failure met after an error already reported goes unreported.
    const auto failed = [after_error] {
        if (!after_error) disk_error();
    };
    if (output.stream) {
        if (!write_buffered(output.buffer)) failed();
        output.buffer.stream = nullptr;
        // The file is released by this attempt whether or not it succeeds.
        // Data it replaces is at stake only when the move is to come: a
        // file that appeared under the name meanwhile counts too.
        std::FILE* f = output.stream.release();
        const bool sync = !after_error && !output.in_place &&
                          (output.replaces_data || host::target_holds_data(output.file));
        const bool closed = sync ? host::sync_and_close(f) : std::fclose(f) == 0;
        if (!closed) failed();
    }
    if (!after_error && !output.in_place) {
        if (!host::name_new_file(output.file)) disk_error();
        watch_new_file(output);
        if (!host::replace_file(output.file)) disk_error();
        // The hidden name is gone: what might take it now is not this run's.
        watch_new_file(output);
    }
    if (after_error) {
        // The watch ends once the removal has been tried, whatever came of it.
        const bool removed = output.in_place || host::discard_new_file(output.file);
        watch_new_file(output);
        if (!removed) failed();
        std::fputs(msg::deleted, stdout);
    } else {
        std::fputs(msg::complete, stdout);
    }
    output.file = host::NewFile{};
    output.replaces_data = false;
    output.open = false;
}

}  // namespace zr

// Option parsing and echo, default output and comment names, usage screen.
#include "app/options.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/ascii.h"
#include "common/errors.h"
#include "common/names.h"
#include "host/shown_text.h"
#include "input/plugins.h"
#include "messages.h"

namespace zr {
namespace {

// Arguments are handled in one pass from left to right: each option is printed, validated and
// applied to the shared settings, and its echo completes the line. Names fill the input first,
// then the output; defaults derived from the input name wait until the pass is over. The help and
// version requests are looked for separately, before any of this. An invalid option, a third name
// or a name that is too long leaves by an exception, so settings may then be half filled.
constexpr std::size_t echo_column = 16;
constexpr std::string_view end_of_options = "--";

// Decimal digits from the third byte on, up to the first non-digit; nothing
// when the value leaves the 16-bit range.
int read_number(std::string_view arg) {
    // No digits give 0, which the callers' lower bounds refuse along with -1. Digits end the
    // number without an error: "-Q75x" reads as 75.
    int value = 0;
    for (std::size_t i = 2; i < arg.size() && arg[i] >= '0' && arg[i] <= '9'; ++i) {
        value = value * 10 + (arg[i] - '0');
        // Tested after every digit, so the int cannot overflow however long the argument is.
        if (value > 32767) return -1;
    }
    return value;
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    // The first pass only measures. The second is given size() + 1 because snprintf also writes a
    // terminator, which lands on the string's own.
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, args...);
    return out;
}

}  // namespace

OptionOutcome apply_option(std::string_view arg, EncoderSettings& s) {
    const std::size_t length = arg.size();
    if (length < 2) return {};
    switch (ascii_upper(arg[1])) {
    case 'S':
        if (length != 3 || (arg[2] != '1' && arg[2] != '2' && arg[2] != '4')) return {};
        s.sampling_ratio = static_cast<uint8_t>(arg[2] - '0');
        return {true, format(msg::echo_sampling, arg[2])};
    case 'Q': {
        const int q = read_number(arg);
        if (q < 1 || q > 100) return {};
        s.quality = static_cast<uint8_t>(q);
        return {true, format(msg::echo_quality, q)};
    }
    case '2':
        if (length != 2) return {};
        s.two_pass = true;
        return {true, msg::echo_two_pass};
    case 'R':
        if (length != 2) return {};
        s.restart_markers = true;
        return {true, msg::echo_restart};
    case 'C': {
        s.use_comment_file = true;
        std::string echo = msg::echo_comment;
        // A bare "-C" leaves the name empty, and parse_command_line derives it once the input name
        // is known.
        if (length > 2) {
            s.comment_file_name = std::string(arg.substr(2));
            echo += format(msg::echo_comment_name, host::shown_text(stdout, s.comment_file_name).c_str());
        }
        return {true, echo + "\n"};
    }
    case 'B':
        if (length != 2) return {};
        s.monochrome = true;
        return {true, msg::echo_mono};
    case 'I':
        if (length != 2) return {};
        s.embed_parameters = true;
        return {true, msg::echo_parameters};
    case 'P': {
        // Three digits are enough for the limit of 255; "-P0255" is refused for its length alone.
        if (length > 5) return {};
        if (length > 2) {
            const int width = read_number(arg);
            if (width < 1 || width > 255) return {};
            s.preview_width = static_cast<int16_t>(width);
            s.preview_width_explicit = true;
        }
        s.embed_preview = true;
        // A bare "-P" keeps a width already set and echoes it. Only a width of 0 becomes 50, with
        // the automatic echo, and preview_width_explicit is left alone.
        if (s.preview_width != 0) return {true, format(msg::echo_preview_width, s.preview_width)};
        s.preview_width = 50;
        return {true, msg::echo_preview_auto};
    }
    case 'N':
        if (length != 3 || (arg[2] != 'a' && arg[2] != 'A')) return {};
        s.uppercase_output_name = false;
        return {true, msg::echo_no_uppercase};
    default:
        return {};
    }
}

// run_sequence asks this before parsing, so "-X --help" shows the help instead of the option
// error. The match is exact and case-sensitive.
InfoRequest info_request(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == end_of_options) break;
        if (arg == "--help") return InfoRequest::help;
        if (arg == "--version") return InfoRequest::version;
    }
    return InfoRequest::none;
}

void parse_command_line(int argc, char** argv, EncoderSettings& settings) {
    // The usage screen shows the defaults, so it is printed before any setting is touched.
    if (argc <= 1) {
        print_usage(settings);
        stop_run(1);
    }
    settings.input_name.clear();
    settings.output_name.clear();
    settings.comment_file_name.clear();
    settings.embed_parameters = false;
    settings.preview_width_explicit = false;

    bool option_seen = false;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        // Only the first "--" is consumed; a second one is taken as a file name.
        if (!options_ended && arg == end_of_options) {
            options_ended = true;
        } else if (!options_ended && !arg.empty() && arg[0] == '-') {
            if (!option_seen) std::fputs(msg::options_header, stdout);
            option_seen = true;
            const std::string shown = host::shown_text(stdout, arg);
            std::printf("  %s", shown.c_str());
            // Pads the option to 16 columns so that the echoes line up: "-Q75" gets 12 blanks. A
            // longer option gets none.
            for (std::size_t n = shown.size(); n < echo_column; ++n) std::fputc(' ', stdout);
            const OptionOutcome outcome = apply_option(arg, settings);
            if (!outcome.valid) fatal_error(msg::option_error);
            std::fputs(outcome.echo.c_str(), stdout);
        } else if (settings.input_name.empty()) {
            // Emptiness marks a name as not yet given, so an empty argument here leaves the input
            // name open for the next one.
            settings.input_name = arg;
        } else if (settings.output_name.empty()) {
            settings.output_name = arg;
        } else {
            fatal_error(msg::duplicate_file_name);
        }
    }
    if (option_seen) std::fputs("\n", stdout);

    // Derived only now, because options and names may come in any order.
    if (settings.output_name.empty()) settings.output_name = before_last_dot(settings.input_name);
    if (settings.use_comment_file && settings.comment_file_name.empty()) {
        settings.comment_file_name = with_extension(settings.input_name, ".doc");
    }
    // Runs after the defaults are filled in, so derived names are held to the limit too.
    for (const std::string* name :
         {&settings.input_name, &settings.output_name, &settings.comment_file_name}) {
        check_name_length(*name);
    }
}

void print_usage(const EncoderSettings& settings) {
    std::fputs(msg::usage_leading_blank, stdout);
    std::fputs(msg::usage_syntax, stdout);
    std::fputs(msg::usage_syntax_opt, stdout);
    std::fputs(msg::usage_blank_after_syntax, stdout);
    std::printf(msg::usage_option_s, settings.sampling_ratio);
    std::printf(msg::usage_option_q, settings.quality);
    std::fputs(msg::usage_option_2, stdout);
    std::fputs(msg::usage_option_r, stdout);
    std::fputs(msg::usage_option_c, stdout);
    std::fputs(msg::usage_option_b, stdout);
    std::fputs(msg::usage_option_i, stdout);
    std::printf(msg::usage_option_p, settings.preview_width);
    std::fputs(msg::usage_option_p_note, stdout);
    std::fputs(msg::usage_option_na, stdout);
    std::fputs(msg::usage_blank_after_options, stdout);
    std::fputs(msg::usage_searching, stdout);
    // Puts the searching line on the screen before list_plugins starts its work.
    std::fflush(stdout);
    const std::string plugins = list_plugins();
    std::fputs(msg::usage_blank_search, stdout);
    if (!plugins.empty()) {
        std::fputs(msg::usage_plugins_installed, stdout);
        std::printf(msg::usage_plugins_formats, plugins.c_str());
    }
    std::fputs(msg::usage_abort, stdout);
    std::fputs(msg::usage_end, stdout);
}

}  // namespace zr

// Expected console bytes of zr, built from UTF-8 texts converted to CP932.
#include "console_text.h"

#include <algorithm>

#include "harness.h"

namespace zr::e2e {

namespace {

std::string repeat(const std::string& piece, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += piece;
    return s;
}

}  // namespace

std::string banner() {
    const std::string rule = std::string(63, '-') + "\n";
    return rule + "    ZR v1.2 : a JPEG encoder\n" + "  extended DOS version 1.3.20\n" + rule;
}

std::string options_header() { return sjis("ｵﾌﾟｼｮﾝ\n"); }

// Pads the argument to 16 bytes, so "-q80" gets 12 blanks and the text starts after 18 columns. A
// longer argument gets no blank at all.
std::string option_echo(const std::string& arg, const std::string& text_utf8) {
    std::string s = "  " + arg;
    if (arg.size() < 16) s += std::string(16 - arg.size(), ' ');
    return s + sjis(text_utf8);
}

std::string error_line(const std::string& message_utf8) { return sjis("[ZRｴﾗｰ] " + message_utf8 + "\n"); }

std::string disk_error_text(const std::string& reason) { return sjis("[ﾃﾞｨｽｸｴﾗｰ]: " + reason + "\n") + bell_text; }

// The name is not converted, so callers pass the exact bytes they expect to see.
std::string input_line(const std::string& name, const std::string& source) {
    return "Input File       : " + name + " " + source + "\n";
}

std::string size_line(int width, int height) {
    return "Image Size       : " + std::to_string(width) + " x " + std::to_string(height) + "\n";
}

std::string output_line(const std::string& name) { return "Output File      : " + name + "\n"; }

// Fixed scene: a 16 x 16 A.RGB with its sidecar and -c as the single option. It stops before any
// pass text, so callers append what follows.
std::string comment_file_run_start(const std::string& file) {
    return banner() + options_header() + option_echo("-c" + file, "ｺﾒﾝﾄﾌｧｲﾙ埋め込み : ﾌｧｲﾙ名「" + file + "」\n") +
           "\n" + input_line("A.RGB", "(+.ipr)") + size_line(16, 16) + output_line("A.JPG") +
           "CommentFile      : " + file + "\n";
}

std::string comment_file_too_long_text(const std::string& file) {
    return comment_file_run_start(file) + deleted_text + error_line("ｺﾒﾝﾄ長は2050ﾊﾞｲﾄまで");
}

// The scale is 28 columns wide, so 24 backspaces leave the cursor just after the first dot.
std::string scale_begin() { return "0% " + std::string(20, '.') + " 100%" + std::string(24, '\b'); }

// Each mark steps back one column, puts a star over the previous arrowhead and draws a new one
// after it.
std::string marks(int count) { return repeat("\b*>", count); }

// Both divisions round up, so the first tick already earns a mark: 21 rows and 24 ticks give
// interval 2 and 12 marks. The height must be at least 1, or the interval is zero.
int mark_count(int height, int ticks) {
    const int interval = (height + 19) / 20;
    return std::min(20, (ticks + interval - 1) / interval);
}

// Rounds up twice, to 8-row blocks and then to whole MCU rows: 17 rows with v_max 1 give 3 blocks,
// hence 24.
int grid_rows(int height, int v_max) { return ((height + 7) / 8 + v_max - 1) / v_max * 8 * v_max; }

std::string pass_text(int height, int v_max) {
    if (height <= 16) return ".\b ";
    return scale_begin() + marks(mark_count(height, grid_rows(height, v_max))) + "\b ";
}

std::string thumbnail_text(int thumb_width, int thumb_height, int height) {
    std::string s = "Thumbnail size   : " + std::to_string(thumb_width) + " x " + std::to_string(thumb_height) +
                    "\nMake Thumbnail ";
    if (height <= 16) return s + ".\b \r";
    return s + scale_begin() + marks(mark_count(height, height)) + std::string(20, '\b') + std::string(20, ' ') +
           "\b      \r";
}

// The time line has to be the very end of the output. On false, *before is left untouched.
bool split_time_line(const std::string& out, std::string* before) {
    // "Encode time      : hh:mm:ss\n", the digits whatever the run took.
    static const std::string label = "Encode time      : ";
    const std::string digits = "00:00:00\n";
    const std::size_t line = label.size() + digits.size();
    // Checked first, because the unsigned subtraction below would wrap on shorter output.
    if (out.size() < line) return false;
    const std::size_t at = out.size() - line;
    if (out.compare(at, label.size(), label) != 0) return false;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = out[at + label.size() + i];
        // A '0' in the pattern accepts any decimal digit; the colons and the newline must match
        // exactly.
        const bool ok = digits[i] == '0' ? (c >= '0' && c <= '9') : c == digits[i];
        if (!ok) return false;
    }
    *before = out.substr(0, at);
    return true;
}

}  // namespace zr::e2e

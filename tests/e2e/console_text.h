// Expected console bytes of zr, assembled from readable UTF-8 pieces: the
// banner, option echoes, announcement lines, progress scales, error lines.
#pragma once

#include <string>

namespace zr::e2e {

std::string banner();

// "ｵﾌﾟｼｮﾝ\n", printed before the first option echo.
std::string options_header();

// Two blanks, the argument, blanks up to 16 bytes, then the echo text.
std::string option_echo(const std::string& arg, const std::string& text_utf8);

// "[ZRｴﾗｰ] " + message + "\n" (the bell goes to standard error).
std::string error_line(const std::string& message_utf8);

// "[ﾃﾞｨｽｸｴﾗｰ]: " + the system's reason + "\n" and the bell: standard error
// after a failed file operation.
std::string disk_error_text(const std::string& reason);

// The lines announcing the files of a run.
std::string input_line(const std::string& name, const std::string& source);  // source: "(+.ipr)", "(+.fal)", ""
std::string size_line(int width, int height);
std::string output_line(const std::string& name);

// What `zr -cFILE A` prints for a 16 x 16 A.RGB (size from A.IPR) up to its
// CommentFile line, and all it prints when FILE is refused as longer than
// 2050 bytes.
std::string comment_file_run_start(const std::string& file);
std::string comment_file_too_long_text(const std::string& file);

inline const std::string complete_text = "\ncomplete.\n";
inline const std::string deleted_text = "\nDelete  \n";
inline const std::string bell_text = "\a\n";

// The percentage scale as first drawn: cursor back on its second dot.
std::string scale_begin();
std::string marks(int count);

// Marks a scale draws for `ticks` ticks at the interval for image height H
// (never more than 20).
int mark_count(int height, int ticks);

// Pixel rows of the MCU grid (one tick each) for MCUs v_max blocks high.
int grid_rows(int height, int v_max);

// Everything one encoding pass prints: the scale, its marks and the closing
// "\b ", or in quiet mode (H <= 16) the dot, its backspace and the blank of
// the one band load.
std::string pass_text(int height, int v_max);

// The thumbnail maker's console output.
std::string thumbnail_text(int thumb_width, int thumb_height, int height);

// True when out ends with one "Encode time      : hh:mm:ss\n" line; *before
// receives everything in front of it.
bool split_time_line(const std::string& out, std::string* before);

}  // namespace zr::e2e

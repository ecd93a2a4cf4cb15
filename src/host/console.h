// Host console: keyboard polling, terminal mode, signals, direct output.
#pragma once

namespace zr::host {

// The key code of ESC, which interrupt signals also stand in for.
inline constexpr int escape_code = 27;

// Makes SIGINT, SIGTERM and SIGHUP stand for ESC (a second one ends the
// process at once, after the clean-up), and has SIGPIPE and SIGXFSZ
// ignored. The first thing a run does, so that no interrupt meets the
// default action once zr's own code runs.
void install_signal_handlers();

// Takes the keys from the terminal they come from (standard input when it
// is one, else the controlling terminal), when this run is in its
// foreground and no other run holds it: puts it in non-canonical, no-echo
// mode. The terminal is restored at exit.
void console_begin();

// Restores the terminal mode set by console_begin and lets the terminal go
// (safe to call repeatedly).
void console_end();

// The next key code (1..255), or 0 when none is waiting. Never blocks.
int read_key_nowait();

// Whether an interrupt signal (SIGINT, SIGTERM, SIGHUP) has arrived.
bool interrupt_received();

// Whether the program's own texts should be written to `fd` in UTF-8: it is
// a terminal and the locale of the environment uses UTF-8. Anything else (a
// file, a pipe, another locale) gets the Shift-JIS bytes, so scripts and
// logs see the same bytes whatever the terminal.
bool utf8_terminal(int fd);

// Whether the locale of the environment (LC_ALL, LC_CTYPE, LANG) uses UTF-8,
// whatever the streams are.
bool utf8_locale();

// Writes one character straight to the controlling terminal, bypassing
// standard output; dropped when there is no terminal.
void direct_console_put(char c);

}  // namespace zr::host

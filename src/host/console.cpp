// The POSIX side of the console: terminal mode, key polling without waiting,
// interrupt signals turned into ESC, and output to the controlling terminal.
#include "host/console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <deque>

namespace zr::host {
namespace {

struct TerminalState {
    bool is_terminal = false;
    bool mode_changed = false;
    termios saved{};
};

TerminalState terminal;
bool input_ended = false;          // end of file or closed standard input
std::deque<unsigned char> pending; // keys read from the terminal, not yet polled
int tty_fd = -2;                   // -2: not tried yet, -1: no terminal

volatile std::sig_atomic_t interrupts = 0;
volatile std::sig_atomic_t interrupt_reported = 0;

// A job in the background must not read the terminal or change its mode:
// either would stop it (SIGTTIN, SIGTTOU) until it is brought back.
bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void restore_terminal() {
    if (terminal.mode_changed) {
        // The job may have been moved to the background since; restore anyway.
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGTTOU, &ignore, &previous);
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
        sigaction(SIGTTOU, &previous, nullptr);
        terminal.mode_changed = false;
    }
}

extern "C" void on_interrupt(int sig) {
    interrupts = interrupts + 1;
    if (interrupts > 1) {
        // A second interrupt ends the process at once, terminal restored.
        if (terminal.mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        _exit(128 + sig);
    }
}

// One chunk of whatever the terminal has ready. A chunk that starts with ESC
// and carries more bytes is a key's escape sequence, not the ESC key.
void read_terminal_chunk() {
    std::array<unsigned char, 64> chunk{};
    const ssize_t n = read(STDIN_FILENO, chunk.data(), chunk.size());
    if (n <= 0) return;
    if (chunk[0] == escape_code && n > 1) return;
    pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
}

bool input_ready() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (p.revents & POLLNVAL) {
        input_ended = true;
        return false;
    }
    return true;  // POLLIN or POLLHUP: a read tells data from end of file
}

}  // namespace

void console_begin() {
    terminal.is_terminal = isatty(STDIN_FILENO) == 1;
    if (terminal.is_terminal && in_foreground() && tcgetattr(STDIN_FILENO, &terminal.saved) == 0) {
        termios raw = terminal.saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminal.mode_changed = true;
    }
    std::atexit(restore_terminal);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // A console reader that went away (zr ... | head) must not end the run
    // with a partial file: writes to it just fail.
    std::signal(SIGPIPE, SIG_IGN);
}

void console_end() { restore_terminal(); }

int read_key_nowait() {
    if (interrupts > 0 && !interrupt_reported) {
        interrupt_reported = 1;
        return escape_code;
    }
    if (terminal.is_terminal && !in_foreground()) return 0;
    if (pending.empty() && !input_ended && input_ready()) {
        if (terminal.is_terminal) {
            read_terminal_chunk();
        } else {
            unsigned char c = 0;
            const ssize_t n = read(STDIN_FILENO, &c, 1);
            if (n == 1) return c;
            input_ended = true;  // end of file, or a standard input that cannot be read
        }
    }
    if (pending.empty()) return 0;
    const int key = pending.front();
    pending.pop_front();
    return key;
}

bool interrupt_received() { return interrupts > 0; }

void direct_console_put(char c) {
    if (tty_fd == -2) tty_fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty_fd >= 0) {
        const ssize_t ignored = write(tty_fd, &c, 1);
        static_cast<void>(ignored);
    }
}

}  // namespace zr::host

// The POSIX side of the console: the terminal that keys come from, its
// lock and its mode, key polling without waiting, interrupt signals turned
// into ESC, and output to the controlling terminal.
//
// Several runs may share one terminal (xargs -P, a shell script's jobs),
// all in its foreground. Only the run that holds the terminal's lock
// (host/terminal_lock) takes its keys and changes its mode; the others
// leave it alone. The holder saves the mode after it has the lock, and
// gives the lock up only after the saved mode is back, so that no run ever
// saves another's raw mode as the one to restore: a run that starts while
// another holds the lock fails to take it and never touches the mode, and
// one that starts later finds the mode restored. A run killed while it
// holds the lock (SIGKILL) leaves the terminal changed, as before, but its
// lock goes with it.
#include "host/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <clocale>
#include <cstring>
#include <deque>
#include <string>

#include "host/cleanup.h"
#include "host/terminal_lock.h"

namespace zr::host {
namespace {

// Keys come from a terminal only: standard input when it is one, else the
// controlling terminal. A piped or redirected standard input belongs to the
// caller (a `while read` loop, say) and is never read.
struct KeySource {
    int fd = -1;    // -1: no keys, ever
    int lock = -1;  // the terminal's lock while this run holds it
    termios saved{};
};

KeySource keys;
// Raised once keys.fd and keys.saved are complete and before the mode is
// changed, lowered before the lock is released: while it is up, the saved
// mode is the one to put back, also from the signal handler.
std::atomic<bool> mode_changed{false};
std::deque<unsigned char> pending;  // keys read from the terminal, not yet polled
int tty_out_fd = -2;                // -2: not tried yet, -1: no terminal

// Lock-free atomics: safe in a signal handler, and the handler may run on
// any of the encoder's threads while another one polls.
std::atomic<int> interrupts{0};
std::atomic<bool> interrupt_reported{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// A job in the background must not read its controlling terminal or
// change its mode: either would stop it (SIGTTIN, SIGTTOU) until it is
// brought back. Any other terminal (standard input handed over by a
// program of another session) stops nobody; tcgetpgrp fails on it.
bool in_foreground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    return group < 0 ? errno == ENOTTY : group == getpgrp();
}

// The job may have been moved to the background since; restore anyway.
// Async-signal-safe.
void put_back_saved_mode() {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &previous);
    tcsetattr(keys.fd, TCSANOW, &keys.saved);
    sigaction(SIGTTOU, &previous, nullptr);
}

void restore_terminal() {
    if (mode_changed.load()) {
        put_back_saved_mode();
        mode_changed.store(false);
    }
    // Only now may another run take the terminal and save its mode.
    unlock_terminal(keys.lock);
    keys.lock = -1;
    keys.fd = -1;
}

extern "C" void on_interrupt(int sig) {
    const int saved_errno = errno;
    if (interrupts.fetch_add(1) + 1 > 1) {
        // A second interrupt ends the process at once, but only after what
        // the run created is gone and the terminal is as it was; the lock
        // goes with the process, so only after the mode is back.
        undo_on_signal();
        if (mode_changed.load()) put_back_saved_mode();
        std::signal(sig, SIG_DFL);
        // The signal is blocked while its handler runs: let it through, so
        // that the process ends by it rather than by an exit code.
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, sig);
        sigprocmask(SIG_UNBLOCK, &own, nullptr);
        std::raise(sig);
        _exit(128 + sig);
    }
    errno = saved_errno;
}

// One chunk of whatever the terminal has ready. A chunk that starts with ESC
// and carries more bytes is a key's escape sequence, not the ESC key.
void read_terminal_chunk() {
    std::array<unsigned char, 64> chunk{};
    const ssize_t n = read(keys.fd, chunk.data(), chunk.size());
    if (n <= 0) return;
    if (chunk[0] == escape_code && n > 1) return;
    pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
}

bool key_ready() {
    pollfd p{keys.fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// The terminal keys would come from, while this run is in its foreground;
// -1 for none. Opened here when it is /dev/tty.
int key_terminal() {
    if (isatty(STDIN_FILENO) == 1) return in_foreground(STDIN_FILENO) ? STDIN_FILENO : -1;
    const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (tty < 0 || in_foreground(tty)) return tty;
    close(tty);
    return -1;
}

// The keys and the mode, when this run gets the terminal's lock.
void take_keys() {
    const int tty = key_terminal();
    if (tty < 0) return;
    const int lock = lock_terminal(tty);
    if (lock < 0 || tcgetattr(tty, &keys.saved) != 0) {
        unlock_terminal(lock);
        if (tty != STDIN_FILENO) close(tty);
        return;
    }
    keys.fd = tty;
    keys.lock = lock;
    termios raw = keys.saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Raised first: putting back the saved mode is harmless if the change
    // never took, but a signal between the change and the flag must see it.
    mode_changed.store(true);
    if (tcsetattr(tty, TCSANOW, &raw) != 0) mode_changed.store(false);
}

}  // namespace

void console_begin() {
    take_keys();
    std::atexit(restore_terminal);
}

void install_signal_handlers() {
    // No SA_RESTART: an open or read that blocks (a FIFO, a slow device)
    // returns EINTR, so that the interrupt is seen as the abort it is.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // A console reader that went away (zr ... | head) must not end the run
    // with a partial file: writes to it just fail. A file-size limit is a
    // write error like a full disk, not a kill half-way.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void console_end() { restore_terminal(); }

int read_key_nowait() {
    if (interrupts.load() > 0 && !interrupt_reported.load()) {
        interrupt_reported.store(true);
        return escape_code;
    }
    if (keys.fd < 0 || !in_foreground(keys.fd)) return 0;
    if (pending.empty() && key_ready()) read_terminal_chunk();
    if (pending.empty()) return 0;
    const int key = pending.front();
    pending.pop_front();
    return key;
}

bool interrupt_received() { return interrupts.load() > 0; }

bool utf8_terminal(int fd) { return isatty(fd) == 1 && utf8_locale(); }

bool utf8_locale() {
    // Only the character set is read; the program itself stays in the C
    // locale, so that no formatted number changes.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

void direct_console_put(char c) {
    if (tty_out_fd == -2) tty_out_fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty_out_fd >= 0) {
        const ssize_t ignored = write(tty_out_fd, &c, 1);
        static_cast<void>(ignored);
    }
}

}  // namespace zr::host

// The POSIX side of the console: the terminal that keys come from and its
// mode, key polling without waiting, interrupt signals turned into ESC, and
// output to the controlling terminal.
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

namespace zr::host {
namespace {

// Keys come from a terminal only: standard input when it is one, else the
// controlling terminal. A piped or redirected standard input belongs to the
// caller (a `while read` loop, say) and is never read.
struct KeySource {
    int fd = -1;  // -1: no keys, ever
    bool mode_changed = false;
    termios saved{};
};

KeySource keys;
std::deque<unsigned char> pending;  // keys read from the terminal, not yet polled
int tty_out_fd = -2;                // -2: not tried yet, -1: no terminal

// Lock-free atomics: safe in a signal handler, and the handler may run on
// any of the encoder's threads while another one polls.
std::atomic<int> interrupts{0};
std::atomic<bool> interrupt_reported{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// A job in the background must not read the terminal or change its mode:
// either would stop it (SIGTTIN, SIGTTOU) until it is brought back.
bool in_foreground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

void restore_terminal() {
    if (!keys.mode_changed) return;
    // The job may have been moved to the background since; restore anyway.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &previous);
    tcsetattr(keys.fd, TCSANOW, &keys.saved);
    sigaction(SIGTTOU, &previous, nullptr);
    keys.mode_changed = false;
}

extern "C" void on_interrupt(int sig) {
    const int saved_errno = errno;
    if (interrupts.fetch_add(1) + 1 > 1) {
        // A second interrupt ends the process at once, but only after what
        // the run created is gone and the terminal is as it was.
        undo_on_signal();
        if (keys.mode_changed) tcsetattr(keys.fd, TCSANOW, &keys.saved);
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

KeySource open_key_source() {
    KeySource source;
    if (isatty(STDIN_FILENO) == 1) {
        source.fd = STDIN_FILENO;
        return source;
    }
    const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (tty < 0) return source;
    if (!in_foreground(tty)) {
        close(tty);
        return source;
    }
    source.fd = tty;
    return source;
}

void set_key_mode(KeySource& source) {
    if (source.fd < 0 || !in_foreground(source.fd) || tcgetattr(source.fd, &source.saved) != 0) return;
    termios raw = source.saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(source.fd, TCSANOW, &raw) == 0) source.mode_changed = true;
}

}  // namespace

void console_begin() {
    keys = open_key_source();
    set_key_mode(keys);
    std::atexit(restore_terminal);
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

bool utf8_terminal(int fd) {
    if (isatty(fd) != 1) return false;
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

// The tests' child processes: a program run with exactly the environment,
// directory, standard input, terminal and limits a test gives it, its output
// collected on pipes or from a pseudo-terminal, its end (exit code, signal,
// peak memory) reported, and a deadline after which it is killed.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zr::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool built_with_address_sanitizer = true;
#else
inline constexpr bool built_with_address_sanitizer = false;
#endif

struct RunResult {
    std::string out;   // standard output, raw bytes (on a terminal: the whole screen)
    std::string err;   // standard error, raw bytes (empty on a terminal)
    int exit_code = -1;  // -1 when the child did not exit normally
    int signal = 0;      // the terminating signal, if any
    bool timed_out = false;
    long peak_rss_kib = 0;   // the child's peak resident memory
    std::string stdin_left;  // what the child left unread in its standard input pipe
    int strays = 0;          // processes of the child's group still there when it ended (then killed)
    termios mode_before{};   // terminal runs: the terminal's settings before and after
    termios mode_after{};
};

// What a child sees. Variables not listed are absent; a variable mapped to
// std::nullopt is absent too (handy to override a default).
using Environment = std::map<std::string, std::optional<std::string>>;

struct RunOptions {
    std::filesystem::path cwd;  // empty: this process's own
    Environment env;
    std::optional<std::string> argv0;        // the child's argv[0]; nullopt: the program path
    std::optional<std::string> stdin_bytes;  // a pipe holding these bytes; nullopt: /dev/null (or the terminal)
    bool stdout_closed = false;  // nobody reads standard output (a reader that went away)
    // A pseudo-terminal as controlling terminal, standard output and error,
    // and standard input unless stdin_bytes or null_stdin say otherwise.
    // Output processing is off, so the screen holds exactly the bytes written.
    bool terminal = false;
    bool raw_terminal = false;         // terminal: in raw mode already (no echo, no line editing)
    bool controlling_terminal = true;  // terminal: false leaves the child without a controlling terminal
    bool null_stdin = false;           // terminal: standard input /dev/null, not the terminal
    std::string typed_ahead;  // terminal: keys waiting in the terminal before the child starts
    bool background = false;  // terminal: run as a background job (a stopped job is killed: exit 99)
    std::vector<std::pair<int, rlim_t>> limits;  // resource limits (RLIMIT_...) set in the child
    // Other than 0: the child's address space (RLIMIT_AS). In a build with
    // AddressSanitizer, whose shadow memory needs a vast address space, it
    // bounds each allocation instead, and one beyond it ends the child
    // abnormally.
    uint64_t address_space_limit = 0;
    bool as_nobody = false;   // when run by root: as user and group nobody
    int timeout_seconds = 120;
};

// A running child. It gets its own session (its pid is its process group),
// so without a terminal it has no controlling terminal.
class Child {
public:
    // `args` follow argv[0] (see RunOptions::argv0).
    Child(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Reads output until standard output (the screen) holds text; false when
    // the child ended or the deadline passed first.
    bool wait_for(const std::string& text);
    // The same for any condition (a file a converter writes, say).
    bool wait_until(const std::function<bool()>& done);
    // Types keys on the terminal.
    void type(const std::string& keys);
    // Sends sig to the child alone, not its group.
    void send(int sig) const;
    // Terminal runs: the terminal's settings now.
    termios terminal_mode() const;
    // Waits for the end (or the deadline) and collects everything.
    RunResult finish();

private:
    void pump(int timeout_ms);
    void read_screen_to_end();
    bool ended();

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int stdin_fd_ = -1;  // our copy of the read end of the child's standard input pipe
    std::chrono::steady_clock::time_point deadline_;
    RunResult result_;
    bool finished_ = false;
};

// Runs program with args (after argv[0]) and waits for it.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts);

// Runs work in a forked child and waits for it; its exit status, or -1 when
// it did not exit normally. For work whose memory must not count in this
// process (a child's peak memory includes its parent's pages).
int run_forked(const std::function<void()>& work);

}  // namespace zr::test

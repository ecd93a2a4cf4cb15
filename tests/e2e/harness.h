// End-to-end harness: temporary directories, running zr (or a shell) as a
// child process with a controlled environment, on pipes or on a
// pseudo-terminal, file helpers and the Shift-JIS conversion of expected
// console texts.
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
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zr::e2e {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// A fresh directory under /tmp, removed with everything in it at scope end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

struct RunResult {
    std::string out;   // standard output, raw bytes (on a terminal: the whole screen)
    std::string err;   // standard error, raw bytes (empty on a terminal)
    int exit_code = -1;  // -1 when the child did not exit normally
    int signal = 0;      // the terminating signal, if any
    bool timed_out = false;
    std::string stdin_left;  // what the child left unread in its standard input pipe
    int strays = 0;          // processes of the child's group still there when it ended (then killed)
    termios mode_before{};   // terminal runs: the terminal's settings before and after
    termios mode_after{};
};

// What a child sees. Variables not listed are absent; a variable mapped to
// std::nullopt is absent too (handy to override a default).
using Environment = std::map<std::string, std::optional<std::string>>;

struct RunOptions {
    fs::path cwd;
    Environment env;
    std::optional<std::string> stdin_bytes;  // a pipe holding these bytes; nullopt: /dev/null (or the terminal)
    bool stdout_closed = false;  // nobody reads standard output (a reader that went away)
    // A pseudo-terminal as controlling terminal, standard output and error,
    // and standard input unless stdin_bytes is given. Output processing is
    // off, so the screen holds exactly the bytes written.
    bool terminal = false;
    std::string typed_ahead;  // terminal: keys waiting in the terminal before the child starts
    bool background = false;  // terminal: run as a background job (a stopped job is killed: exit 99)
    std::vector<std::pair<int, rlim_t>> limits;  // resource limits (RLIMIT_...) set in the child
    bool as_nobody = false;   // when run by root: as user and group nobody
    int timeout_seconds = 120;
};

// A running child. It gets its own session (its pid is its process group),
// so without a terminal it has no controlling terminal.
class Child {
public:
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
    // Waits for the end (or the deadline) and collects everything.
    RunResult finish();

private:
    void pump(int timeout_ms);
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

// Runs program with args (argv[0] is the program path) and waits for it.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts);

// The zr under test: a copy of the built executable, alone in a directory
// of its own, so that no converter lies beside it unless a test puts one
// there. Made once per test process.
std::string zr_exe();

// The built zr in the build tree, with the converters built beside it.
std::string built_zr_exe();

// A private copy of the built zr in dir; returns its path.
fs::path copy_zr_to(const fs::path& dir);

// Directory of the bundled sample images.
fs::path samples_dir();

// The options run_zr uses: started in dir, an environment holding only PATH
// (an empty directory made for the purpose) plus env's additions.
RunOptions zr_options(const TempDir& dir, const Environment& env = {});

// Runs zr in dir with zr_options.
RunResult run_zr(const TempDir& dir, const std::vector<std::string>& args, const Environment& env = {},
                 std::optional<std::string> stdin_bytes = std::nullopt);

// The same, started in cwd (a directory inside dir or elsewhere).
RunResult run_zr_at(const TempDir& dir, const fs::path& cwd, const std::vector<std::string>& args,
                    const Environment& env = {}, std::optional<std::string> stdin_bytes = std::nullopt);

// Runs a /bin/sh script in dir with zr_options; $ZR names zr_exe().
RunResult run_shell(const TempDir& dir, const std::string& script);

Bytes read_file(const fs::path& p);
std::string read_text(const fs::path& p);
void write_file(const fs::path& p, const Bytes& data);
void write_text(const fs::path& p, const std::string& text);

// Names of the entries directly inside dir, hidden ones included (but not
// the .empty_bin of zr_options).
std::set<std::string> list_dir(const fs::path& dir);

// UTF-8 text to its code page 932 bytes (half-width katakana single bytes).
std::string sjis(const std::string& utf8);

// Printable rendering of console bytes for failure messages.
std::string show(const std::string& bytes);

}  // namespace zr::e2e

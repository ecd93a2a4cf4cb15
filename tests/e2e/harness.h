// End-to-end harness: temporary directories, running the built zr as a child
// process with a controlled environment, file helpers and the Shift-JIS
// conversion of expected console texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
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
    std::string out;   // standard output, raw bytes
    std::string err;   // standard error, raw bytes
    int exit_code = -1;  // -1 when the child did not exit normally
    int signal = 0;      // the terminating signal, if any
    bool timed_out = false;
};

// What a child sees. Variables not listed are absent; a variable mapped to
// std::nullopt is absent too (handy to override a default).
using Environment = std::map<std::string, std::optional<std::string>>;

struct RunOptions {
    fs::path cwd;
    Environment env;
    std::optional<std::string> stdin_bytes;  // nullopt: /dev/null
    bool stdout_closed = false;  // nobody reads standard output (a reader that went away)
    int timeout_seconds = 120;
};

// Runs program with args (argv[0] is the program path) and waits for it.
// The child gets its own session, so it has no controlling terminal.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts);

// Path of the zr executable under test.
std::string zr_exe();

// Directory of the bundled sample images.
fs::path samples_dir();

// Runs zr in dir. The environment holds only PATH (an empty directory made
// for the purpose), ZR_THREADS when the suite itself runs with it, plus
// whatever env adds or overrides.
RunResult run_zr(const TempDir& dir, const std::vector<std::string>& args, const Environment& env = {},
                 std::optional<std::string> stdin_bytes = std::nullopt);

// The same, started in cwd (a directory inside dir or elsewhere).
RunResult run_zr_at(const TempDir& dir, const fs::path& cwd, const std::vector<std::string>& args,
                    const Environment& env = {}, std::optional<std::string> stdin_bytes = std::nullopt);

Bytes read_file(const fs::path& p);
std::string read_text(const fs::path& p);
void write_file(const fs::path& p, const Bytes& data);
void write_text(const fs::path& p, const std::string& text);

// Names of the regular files and directories directly inside dir.
std::set<std::string> list_dir(const fs::path& dir);

// UTF-8 text to its code page 932 bytes (half-width katakana single bytes).
std::string sjis(const std::string& utf8);

// Printable rendering of console bytes for failure messages.
std::string show(const std::string& bytes);

}  // namespace zr::e2e

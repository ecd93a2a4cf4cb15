// End-to-end harness: child processes with captured output, temporary
// directories, file helpers and the Shift-JIS conversion of expected texts.
#include "harness.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace zr::e2e {

TempDir::TempDir() {
    std::string templ = "/tmp/zr_e2e_XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

namespace {

void drain(int fd, std::string& into, bool& open) {
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        open = false;
    }
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts) {
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : opts.env) {
        if (value) env_strings.push_back(key + "=" + *value);
    }
    std::vector<char*> argv;
    std::string prog = program;
    argv.push_back(prog.data());
    std::vector<std::string> arg_copy = args;
    for (auto& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = opts.cwd.string();

    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    int in_fd = -1;
    if (opts.stdin_bytes) {
        // Fill the pipe completely before the child starts, so that every key
        // is already waiting at its first poll.
        int in_pipe[2];
        if (pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
        const std::string& bytes = *opts.stdin_bytes;
        if (bytes.size() > 60000) throw std::runtime_error("stdin bytes exceed a pipe buffer");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(in_pipe[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::runtime_error("writing stdin failed");
            done += static_cast<std::size_t>(n);
        }
        close(in_pipe[1]);
        in_fd = in_pipe[0];
    } else {
        in_fd = open("/dev/null", O_RDONLY);
    }
    std::fflush(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();
        dup2(in_fd, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(in_fd);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in_fd);
    close(out_pipe[1]);
    close(err_pipe[1]);

    RunResult result;
    bool out_open = true;
    if (opts.stdout_closed) {
        close(out_pipe[0]);
        out_open = false;
    }
    bool err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeout_seconds);
    while (out_open || err_open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(out_pipe[0], result.out, out_open);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(err_pipe[0], result.err, err_open);
    }
    if (!opts.stdout_closed) close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string zr_exe() { return ZR_EXE; }

fs::path samples_dir() { return ZR_SAMPLES_DIR; }

RunResult run_zr(const TempDir& dir, const std::vector<std::string>& args, const Environment& env,
                 std::optional<std::string> stdin_bytes) {
    return run_zr_at(dir, dir.path(), args, env, std::move(stdin_bytes));
}

RunResult run_zr_at(const TempDir& dir, const fs::path& cwd, const std::vector<std::string>& args,
                    const Environment& env, std::optional<std::string> stdin_bytes) {
    // PATH names a directory that exists and is empty, so no plug-in and no
    // stray program can be found unless a test puts one there.
    const fs::path empty_bin = dir / ".empty_bin";
    fs::create_directories(empty_bin);
    RunOptions opts;
    opts.cwd = cwd;
    opts.env["PATH"] = empty_bin.string();
    // The thread count the suite runs under reaches every zr it starts.
    if (const char* threads = std::getenv("ZR_THREADS")) opts.env["ZR_THREADS"] = threads;
    for (const auto& [key, value] : env) opts.env[key] = value;
    opts.stdin_bytes = std::move(stdin_bytes);
    return run_program(zr_exe(), args, opts);
}

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path& p) {
    const Bytes b = read_file(p);
    return std::string(b.begin(), b.end());
}

void write_file(const fs::path& p, const Bytes& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

void write_text(const fs::path& p, const std::string& text) { write_file(p, Bytes(text.begin(), text.end())); }

std::set<std::string> list_dir(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != ".empty_bin") names.insert(name);
    }
    return names;
}

std::string sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
    std::string in = utf8;
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in_ptr = in.data();
    char* out_ptr = out.data();
    std::size_t in_left = in.size();
    std::size_t out_left = out.size();
    const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("text not representable in CP932: " + utf8);
    out.resize(out.size() - out_left);
    return out;
}

std::string show(const std::string& bytes) {
    std::ostringstream s;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            s << "\\n\n";
        } else if (c >= 0x20 && c < 0x7F && c != '\\') {
            s << static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s << buf;
        }
    }
    return s.str();
}

}  // namespace zr::e2e

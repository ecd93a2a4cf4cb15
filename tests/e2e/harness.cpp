// End-to-end harness: the isolated copy of zr, its runs, the listing of a
// directory and the Shift-JIS conversion of expected texts.
#include "harness.h"

#include <iconv.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace zr::e2e {

namespace {

// Where zr_exe() lives: a directory holding nothing but the copy.
class IsolatedZr {
public:
    IsolatedZr() {
        // Others may need to run it (as_nobody).
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        exe_ = copy_zr_to(dir_.path()).string();
    }
    const std::string& exe() const { return exe_; }

private:
    TempDir dir_;
    std::string exe_;
};

}  // namespace

std::string zr_exe() {
    static const IsolatedZr isolated;
    return isolated.exe();
}

std::string built_zr_exe() { return ZR_EXE; }

fs::path copy_zr_to(const fs::path& dir) {
    const fs::path exe = dir / "zr";
    fs::create_directories(dir);
    fs::copy_file(ZR_EXE, exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    return exe;
}

fs::path samples_dir() { return ZR_SAMPLES_DIR; }

RunOptions zr_options(const TempDir& dir, const Environment& env) {
    // PATH names a directory that exists and is empty, so no converter and
    // no stray program can be found unless a test puts one there.
    const fs::path empty_bin = dir / ".empty_bin";
    fs::create_directories(empty_bin);
    RunOptions opts;
    opts.cwd = dir.path();
    opts.env["PATH"] = empty_bin.string();
    // The thread count and SIMD target the suite runs under reach every zr
    // it starts.
    for (const char* name : {"ZR_THREADS", "ZR_SIMD"}) {
        if (const char* value = std::getenv(name)) opts.env[name] = value;
    }
    for (const auto& [key, value] : env) opts.env[key] = value;
    return opts;
}

RunResult run_zr(const TempDir& dir, const std::vector<std::string>& args, const Environment& env,
                 std::optional<std::string> stdin_bytes) {
    return run_zr_at(dir, dir.path(), args, env, std::move(stdin_bytes));
}

RunResult run_zr_at(const TempDir& dir, const fs::path& cwd, const std::vector<std::string>& args,
                    const Environment& env, std::optional<std::string> stdin_bytes) {
    RunOptions opts = zr_options(dir, env);
    opts.cwd = cwd;
    opts.stdin_bytes = std::move(stdin_bytes);
    return run_program(zr_exe(), args, opts);
}

RunResult run_shell(const TempDir& dir, const std::string& script) {
    return run_program("/bin/sh", {"-c", script}, zr_options(dir, {{"ZR", zr_exe()}}));
}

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

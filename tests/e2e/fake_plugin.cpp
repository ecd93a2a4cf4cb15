// Fake plug-in scripts: argument log and a .DJP written byte by byte; the
// converter with a child, and the look at /proc for what is left of it.
#include "fake_plugin.h"

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace zr::e2e {

fs::path install_plugin(const fs::path& dir, const FakePlugin& plugin, const fs::path& log) {
    std::string escaped;
    for (const uint8_t b : plugin.djp) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%03o", b);
        escaped += buf;
    }
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "log='" << log.string() << "'\n"
           << "printf 'argc=%s\\n' \"$#\" >> \"$log\"\n"
           << "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$log\"; done\n"
           << "printf '" << escaped << "' > \"$3\"\n"
           << plugin.before_exit << "\n"
           << "exit " << plugin.exit_code << "\n";
    const fs::path path = dir / plugin.program;
    fs::create_directories(dir);
    write_text(path, script.str());
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
}

std::vector<std::string> plugin_log(const fs::path& log) {
    std::vector<std::string> lines;
    if (!fs::exists(log)) return lines;
    std::istringstream in(read_text(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string spawning_converter(const std::string& then) {
    return "trap 'echo INT >> seen' INT\n"
           "trap 'echo TERM >> seen; exit 1' TERM\n"
           "/bin/sleep 60 &\n"
           "echo $! > child.pid\n"
           "echo $$ > conv.pid\n"
           ": > ready\n" +
           then +
           "\n"
           // An INT trap ends a wait early: wait on until the child is gone.
           "while kill -0 $! 2>/dev/null; do wait; done\n";
}

pid_t logged_pid(const fs::path& file) {
    std::ifstream in(file);
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

namespace {

bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The state follows the command name in parentheses.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    if (pid <= 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace zr::e2e

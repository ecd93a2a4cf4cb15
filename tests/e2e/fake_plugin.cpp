// Fake plug-in scripts: argument log and a .DJP written byte by byte.
#include "fake_plugin.h"

#include <cstdio>
#include <sstream>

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

}  // namespace zr::e2e

// Splitting PATH at its colons.
#include "host/path_list.h"

namespace zr::host {

std::vector<std::string> path_directories(std::string_view path) {
    std::vector<std::string> dirs;
    for (;;) {
        const std::size_t end = path.find(':');
        // With no colon left, end is npos and this takes the whole rest.
        const std::string_view entry = path.substr(0, end);
        dirs.emplace_back(entry.empty() ? std::string_view(".") : entry);
        if (end == std::string_view::npos) break;
        // The break above keeps npos + 1 from wrapping to 0; for "/bin:" the empty rest still
        // yields a final ".".
        path.remove_prefix(end + 1);
    }
    return dirs;
}

}  // namespace zr::host

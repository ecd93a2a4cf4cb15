// File-system queries of the host: reading-side names are looked up with
// ASCII letters folded in the last path component, so that a name typed in
// either case finds its file and sidecars (photo finds PHOTO.RGB).
#include "host/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace zr::host {
namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return i == a.size() && b[i] == '\0';
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

std::string resolve_read_path(const std::string& name) {
    if (name.empty() || exists(name)) return name;
    const auto slash = name.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (leaf.empty()) return name;
    const std::unique_ptr<DIR, DirCloser> dir(opendir(prefix.empty() ? "." : prefix.c_str()));
    if (!dir) return name;
    std::string best;
    while (const dirent* entry = readdir(dir.get())) {
        if (same_folded(leaf, entry->d_name) && (best.empty() || best > entry->d_name)) {
            best = entry->d_name;
        }
    }
    return best.empty() ? name : prefix + best;
}

bool is_open_file(const std::string& name, std::FILE* stream) {
    struct stat named {}, open {};
    if (stream == nullptr || stat(name.c_str(), &named) != 0 || fstat(fileno(stream), &open) != 0) {
        return false;
    }
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<int64_t> file_size(const std::string& name) {
    struct stat st {};
    if (stat(resolve_read_path(name).c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace zr::host

// Case-insensitive fallback lookup of the input file name.
#include "common/input_path.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace zr {

namespace {

// Returns the name as given if it exists, and otherwise searches its directory for an entry equal
// under ASCII folding. Only the last path component is folded; the directory part must match
// exactly.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string resolve_input_path(const std::string& name) {
    struct stat info {};
    if (name.empty() || ::stat(name.c_str(), &info) == 0) return name;
    const std::filesystem::path path(name);
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    const std::string wanted = path.filename().string();
    std::optional<std::string> best;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string candidate = entry.path().filename().string();
        // Directory order is unspecified, so the smallest name in byte order wins: of Photo.png
        // and PHOTO.PNG, the latter.
        if (same_folded(candidate, wanted) && (!best || candidate < *best)) best = candidate;
    }
    if (!best) return name;
    // A name given without a directory comes back without one, not with "./" in front.
    return path.has_parent_path() ? (dir / *best).string() : *best;
}

}  // namespace zr

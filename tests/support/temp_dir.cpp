// Making, entering and removing the tests' temporary directories.
#include "support/temp_dir.h"

#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "support/files.h"

namespace zr::test {

// Creates a uniquely named directory and, if asked, enters it; previous_ is set only in that case,
// which is how the destructor knows whether to go back.
TempDir::TempDir(bool enter) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
    if (enter) {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Steps out before the removal, so the process isn't left in a deleted directory; the
    // error_code overloads keep filesystem errors from throwing out of the destructor.
    if (previous_) std::filesystem::current_path(*previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, std::string_view bytes) const { write_text(path_ / name, bytes); }

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator yields entries in no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zr::test

// The tests' temporary directory: a fresh one under the system's temporary
// directory, removed with everything in it when the object goes. Unit tests
// that name files relative to where they run make it their working
// directory for its lifetime (TempDir::entered()).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::test {

class TempDir {
public:
    TempDir() : TempDir(false) {}
    // A new directory that is also the working directory until it goes.
    static TempDir entered() { return TempDir(true); }
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes `bytes` to `name` (relative to the directory), whose own
    // directory must exist.
    void write(const std::string& name, std::string_view bytes) const;

    // The names of the entries directly inside, sorted.
    std::vector<std::string> entries() const;

private:
    explicit TempDir(bool enter);

    std::filesystem::path path_;
    std::optional<std::filesystem::path> previous_;  // the working directory to go back to
};

}  // namespace zr::test

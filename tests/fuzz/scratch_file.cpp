// The fuzz targets' scratch directory.
#include "scratch_file.h"

#include <stdlib.h>  // mkdtemp

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zr::fuzz {

namespace {

std::string make_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr_fuzz_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

void remove_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_dir(), ignored);
}

}  // namespace

const std::string& scratch_dir() {
    static const std::string dir = make_dir();
    static const bool cleanup = std::atexit(remove_dir) == 0;
    (void)cleanup;
    return dir;
}

std::string write_scratch(const std::string& name, const uint8_t* data, std::size_t size) {
    const std::string path = scratch_dir() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

}  // namespace zr::fuzz

// The fuzz targets' scratch directory.
#include "scratch_file.h"

#include <cstdio>
#include <cstdlib>

#include "support/temp_dir.h"

namespace zr::fuzz {

const std::string& scratch_dir() {
    // Removed at exit, with whatever the last input left in it.
    static const test::TempDir dir;
    static const std::string path = dir.path().string();
    return path;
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

// The fuzz targets' scratch directory.
#include "scratch_file.h"

#include "support/files.h"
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
    test::write_file(path, {data, size});  // a failure throws, which ends the run
    return path;
}

}  // namespace zr::fuzz

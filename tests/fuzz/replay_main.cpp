// Replays fuzzing corpora without libFuzzer, so that the ordinary build
// (and its sanitizer build) runs every committed input through a target
// once: each file named, and each regular file in each directory named,
// goes to LLVMFuzzerTestOneInput. Fails when there was nothing to replay.
// It runs under the converters' memory bound, as a converter does, so that
// a reader that allocates past it fails here too (except under
// AddressSanitizer, which the bound leaves alone).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/memory_bound.h"
#include "support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path given(argv[i]);
        if (!fs::is_directory(given)) {
            files.push_back(given);
            continue;
        }
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(given)) {
            if (entry.is_regular_file()) found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<fs::path> files = inputs(argc, argv);
    zr::enforce_memory_bound();
    for (const fs::path& file : files) {
        const zr::test::Bytes bytes = zr::test::read_file(file);  // throws, naming a file it cannot read
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return files.empty() ? 1 : 0;
}

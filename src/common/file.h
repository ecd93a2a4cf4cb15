// Owned C streams: closed when their owner lets go of them. Where the result
// of closing matters, the owner closes with std::fclose(file.release()).
#pragma once

#include <cstdio>
#include <memory>

namespace zr {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace zr

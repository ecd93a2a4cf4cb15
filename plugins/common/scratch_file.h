// A file with no name for data that does not fit in memory: made in a given
// directory (the converter's private one), gone as soon as it is closed or
// the process ends, however it ends.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/plug_result.h"

namespace zr {

class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Makes the file in `directory`, or in the system's temporary directory
    // when that is empty.
    PlugResult open(const std::string& directory);

    PlugResult write_at(uint64_t offset, std::span<const uint8_t> data) const;
    // The whole of `data`; bytes never written read as zero.
    PlugResult read_at(uint64_t offset, std::span<uint8_t> data) const;

private:
    int fd_ = -1;
    std::string directory_;
};

}  // namespace zr

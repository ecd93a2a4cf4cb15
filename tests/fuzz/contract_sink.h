// The row sink of the converters' fuzz targets: it aborts when a reader
// calls it outside the contract, keeps no pixels, and stops a conversion
// (as a sink whose disk is full would) once a few million pixels have come,
// so that an image declared huge costs no more than a small one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/row_sink.h"

namespace zr::fuzz {

class ContractSink final : public RowSink {
public:
    PlugResult begin(int32_t width, int32_t height) override;
    PlugResult put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) override;
    // None that exists: a turned picture beyond the memory bound, which the
    // reader would keep in a scratch file as large as the picture (up to
    // 3 GB in the fuzzers' memory-backed directory), is refused instead.
    std::string scratch_directory() const override { return "/nonexistent/zr-fuzz-scratch"; }

    // Aborts when a conversion reported success without every row.
    void check_success(const PlugResult& result) const;

private:
    bool begun_ = false;
    bool stopped_ = false;
    int32_t width_ = 0;
    uint64_t pixels_ = 0;
    std::vector<bool> delivered_;
};

}  // namespace zr::fuzz

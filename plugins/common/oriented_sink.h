// Rows as stored turned into the picture as seen: a reader delivers its
// stored rows here, with the orientation its file gives, and the target
// gets the rows of the seen picture. Mirrored and flipped rows go straight
// on; a transposed picture is kept whole (see transpose_store.h) and goes
// on by finish().
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/row_sink.h"
#include "common/transpose_store.h"

namespace zr {

class OrientedSink final : public RowSink {
public:
    OrientedSink(RowSink& target, uint16_t orientation);

    // The memory a transposed picture may take, which the reader works out
    // from what it needs itself; set before begin().
    void allow_memory(uint64_t bytes) { memory_allowed_ = bytes; }

    // The stored size; the target begins with the seen one.
    PlugResult begin(int32_t width, int32_t height) override;
    PlugResult put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) override;
    void warn(PlugWarning warning, const std::string& detail) override { target_.warn(warning, detail); }
    std::string scratch_directory() const override { return target_.scratch_directory(); }

    // Delivers a transposed picture once every stored row is in.
    PlugResult finish();

private:
    RowSink& target_;
    uint16_t orientation_;
    uint64_t memory_allowed_ = 0;
    int32_t width_ = 0;   // stored
    int32_t height_ = 0;
    std::vector<uint8_t> row_;
    TransposeStore store_;
    std::vector<bool> row_in_;
    int32_t rows_in_ = 0;
};

}  // namespace zr

// The .DJP output: its header (common/djp_header.h) and RGB rows top first.
// It is written under a temporary name
// beside the target and renamed only once every row is in, so a failed
// conversion never leaves a partial file under the name the encoder reads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/djp_header.h"
#include "common/row_sink.h"

namespace zr {

class DjpWriter final : public RowSink {
public:
    explicit DjpWriter(std::string target_name);
    ~DjpWriter() override;
    DjpWriter(const DjpWriter&) = delete;
    DjpWriter& operator=(const DjpWriter&) = delete;

    PlugResult begin(int32_t width, int32_t height) override;
    PlugResult put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) override;
    // The target's directory: the encoder's private one.
    std::string scratch_directory() const override;

    // Checks that every row arrived, then moves the file to its target name.
    PlugResult commit();

private:
    void discard();

    std::string target_name_;
    std::string part_name_;
    int fd_ = -1;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<bool> row_written_;
    int32_t rows_written_ = 0;
};

}  // namespace zr

// Band segments closed and joined the way the scan joins them: stuffed at
// whatever bit each ends, restart markers between intervals, padded at the
// end. The bytes go through a real output buffer into a temporary file and
// are read back, so the test sees exactly what the file would hold.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "entropy/block_encoder.h"
#include "entropy/coded_output.h"
#include "entropy/output_buffer.h"

namespace zr::test {

class JoinedScan {
public:
    JoinedScan() : file_(std::tmpfile()) {
        out_.stream = file_;
        coded_.out = &out_;
    }
    ~JoinedScan() {
        if (file_ != nullptr) std::fclose(file_);
    }
    JoinedScan(const JoinedScan&) = delete;
    JoinedScan& operator=(const JoinedScan&) = delete;

    // Closes the segment and appends its bits.
    void append(BitSegment& segment) {
        const uint64_t bits = close_segment(segment);
        EXPECT_TRUE(append_bits(coded_, segment.bytes.data(), bits));
    }

    // Pads and writes the marker RSTn, n = index % 8.
    void restart(std::size_t index) {
        EXPECT_TRUE(pad_to_byte(coded_));
        EXPECT_TRUE(put_marker(coded_, static_cast<uint16_t>(0xFFD0 + index % 8)));
    }

    // Pads and returns every byte joined.
    std::vector<uint8_t> finish() {
        EXPECT_TRUE(pad_to_byte(coded_));
        EXPECT_TRUE(write_buffered(out_));
        std::fflush(file_);
        std::vector<uint8_t> bytes;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) bytes.push_back(static_cast<uint8_t>(c));
        return bytes;
    }

private:
    std::FILE* file_;
    OutputBuffer out_;
    CodedOutput coded_;
};

}  // namespace zr::test

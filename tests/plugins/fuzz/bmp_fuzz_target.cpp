// libFuzzer entry for the BMP reader, built by hand with clang, e.g.
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
//     -Iplugins -I<build>/plugins/generated tests/plugins/fuzz/bmp_fuzz_target.cpp
//     plugins/bmp/bmp_header.cpp plugins/bmp/bmp_reader.cpp plugins/common/byte_input.cpp
//     plugins/common/row_sink.cpp -o bmp_fuzz
// It aborts when the reader calls its sink outside the contract or reports
// success without delivering every row.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "bmp/bmp_reader.h"

namespace {

class ContractSink final : public zr::RowSink {
public:
    zr::PlugResult begin(int32_t w, int32_t h) override {
        if (begun_ || w < 1 || h < 1 || w > zr::max_dimension || h > zr::max_dimension) std::abort();
        begun_ = true;
        width_ = w;
        delivered_.assign(static_cast<std::size_t>(h), false);
        return {};
    }
    zr::PlugResult put_rows(int32_t first, int32_t count, std::span<const uint8_t> rgb) override {
        const auto h = static_cast<int32_t>(delivered_.size());
        if (!begun_ || first < 0 || count < 1 || first > h - count ||
            rgb.size() < static_cast<std::size_t>(width_) * 3 * static_cast<std::size_t>(count)) {
            std::abort();
        }
        for (int32_t i = 0; i < count; ++i) delivered_[static_cast<std::size_t>(first + i)] = true;
        return {};
    }
    bool complete() const {
        if (!begun_) return false;
        for (bool row : delivered_) {
            if (!row) return false;
        }
        return true;
    }

private:
    bool begun_ = false;
    int32_t width_ = 0;
    std::vector<bool> delivered_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zr::MemoryInput input(std::span<const uint8_t>(data, size));
    ContractSink sink;
    const zr::PlugResult result = zr::convert_bmp(input, sink);
    if (result.ok() && !sink.complete()) std::abort();
    return 0;
}

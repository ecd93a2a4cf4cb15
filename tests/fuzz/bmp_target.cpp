// libFuzzer entry for BMP_PLUG's reader: any bytes as a BMP file in
// memory. It aborts when the reader calls its sink outside the contract or
// reports success without delivering every row.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bmp/bmp_reader.h"
#include "contract_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zr::MemoryInput input(std::span<const uint8_t>(data, size));
    zr::fuzz::ContractSink sink;
    sink.check_success(zr::convert_bmp(input, sink));
    return 0;
}

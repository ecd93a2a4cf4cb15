// libFuzzer entry for P2DEC's reader: any bytes as a PIC2 file in memory.
// It aborts when the reader calls its sink outside the contract or reports
// success without delivering every row.
#include <cstddef>
#include <cstdint>
#include <span>

#include "contract_sink.h"
#include "p2/p2_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zr::MemoryInput input(std::span<const uint8_t>(data, size));
    zr::fuzz::ContractSink sink;
    sink.check_success(zr::convert_p2(input, sink));
    return 0;
}

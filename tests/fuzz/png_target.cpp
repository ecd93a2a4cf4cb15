// libFuzzer entry for PNG_PLUG's reader: any bytes as a PNG file (the
// reader opens a path, so they go to a scratch file first). It aborts when
// the reader calls its sink outside the contract or reports success without
// delivering every row.
#include <cstddef>
#include <cstdint>

#include "contract_sink.h"
#include "png/png_reader.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = zr::fuzz::write_scratch("input.png", data, size);
    zr::fuzz::ContractSink sink;
    sink.check_success(zr::convert_png_file(path, sink));
    return 0;
}

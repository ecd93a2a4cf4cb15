// libFuzzer entry for PNG_PLUG's reader: any bytes as a PNG file (the
// reader opens a path, so they go to a scratch file first). It aborts when
// the reader calls its sink outside the contract or reports success without
// delivering every row. Every whole chunk gets its right CRC first: libpng
// refuses a chunk whose CRC is wrong, and so would refuse almost every
// mutation before reading it.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "contract_sink.h"
#include "png/png_reader.h"
#include "scratch_file.h"

namespace {

constexpr std::size_t signature_length = 8;

uint32_t big_endian_32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Each chunk after the signature that the file holds whole, up to a cut
// one, gets the CRC of its type and data.
void fix_chunk_crcs(std::vector<uint8_t>& png) {
    std::size_t at = signature_length;
    while (png.size() - at >= 12) {
        const uint64_t length = big_endian_32(&png[at]);
        if (length > png.size() - at - 12) return;
        const auto covered = static_cast<std::size_t>(length) + 4;
        const uLong crc = crc32(crc32(0, nullptr, 0), &png[at + 4], static_cast<uInt>(covered));
        uint8_t* out = &png[at + 4 + covered];
        for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 4 + covered + 4;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> png(data, data + size);
    if (png.size() > signature_length) fix_chunk_crcs(png);
    const std::string path = zr::fuzz::write_scratch("input.png", png.data(), png.size());
    zr::fuzz::ContractSink sink;
    sink.check_success(zr::convert_png_file(path, sink));
    return 0;
}

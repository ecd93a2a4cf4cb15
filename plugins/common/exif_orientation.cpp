// Reading tag 274 out of Exif data, every offset checked against its size.
#include "common/exif_orientation.h"

#include "common/orientation.h"

namespace zr {

namespace {

// Walks the first directory of a TIFF structure in search of the orientation entry. The first two
// bytes choose the byte order, which ExifBytes then applies to every number read; has must accept
// a range before u16 or u32 touches it. Anything malformed ends in the as-stored value.
constexpr uint16_t orientation_tag = 274;
constexpr uint16_t type_short = 3;
constexpr std::size_t entry_size = 12;

struct ExifBytes {
    std::span<const uint8_t> data;
    bool big_endian = false;

    // Subtracting after the first test keeps a huge offset from wrapping round, as at + count
    // could.
    bool has(std::size_t at, std::size_t count) const { return at <= data.size() && count <= data.size() - at; }
    uint32_t u16(std::size_t at) const {
        return big_endian ? uint32_t{data[at]} << 8 | data[at + 1] : uint32_t{data[at + 1]} << 8 | data[at];
    }
    uint32_t u32(std::size_t at) const {
        return big_endian ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
    }
};

}  // namespace

uint16_t exif_orientation(std::span<const uint8_t> exif) {
    ExifBytes bytes{exif};
    if (!bytes.has(0, 8)) return orientation_as_stored;
    if (exif[0] == 'M' && exif[1] == 'M') {
        bytes.big_endian = true;
    } else if (exif[0] != 'I' || exif[1] != 'I') {
        return orientation_as_stored;
    }
    if (bytes.u16(2) != 42) return orientation_as_stored;
    const std::size_t directory = bytes.u32(4);
    if (!bytes.has(directory, 2)) return orientation_as_stored;
    const std::size_t entries = bytes.u16(directory);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + i * entry_size;
        // The entry count comes from the data and may promise more than is there.
        if (!bytes.has(entry, entry_size)) break;
        if (bytes.u16(entry) != orientation_tag) continue;
        if (bytes.u16(entry + 2) != type_short || bytes.u32(entry + 4) != 1) return orientation_as_stored;
        // A single short fills the first two bytes of the four-byte value field in either byte
        // order.
        return known_orientation(bytes.u16(entry + 8));
    }
    return orientation_as_stored;
}

}  // namespace zr

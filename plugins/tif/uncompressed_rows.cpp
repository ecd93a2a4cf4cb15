// Positioned reads of single scanlines of uncompressed strips.
#include "tif/uncompressed_rows.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace zr {

// Each read turns a row and plane into a file offset, fetches the bytes with pread and puts them
// in the host's order. The constructor takes the layout and order flags from the current directory
// once. Reads change no member, so rows may come in any order. The arithmetic needs rows of equal
// length stored back to back, hence the test for uncompressed strips.
bool UncompressedRows::applies(TIFF* tif) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    return compression == COMPRESSION_NONE && !TIFFIsTiled(tif);
}

UncompressedRows::UncompressedRows(TIFF* tif, uint64_t line_size) : tif_(tif), line_size_(line_size) {
    uint32_t height = 0;
    uint32_t rows_per_strip = 0;
    uint16_t fill_order = FILLORDER_MSB2LSB;
    uint16_t bits = 1;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill_order);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    // The tag defaults to 2^32-1, one strip for the whole image; the clamp also keeps zero out of
    // the modulo in read.
    rows_per_strip_ = std::clamp<uint32_t>(rows_per_strip, 1, std::max<uint32_t>(height, 1));
    reverse_bits_ = fill_order == FILLORDER_LSB2MSB;
    swap_shorts_ = bits == 16 && TIFFIsByteSwapped(tif);
}

PlugResult UncompressedRows::read(uint32_t row, uint16_t plane, std::span<uint8_t> line) const {
    const uint32_t strip = TIFFComputeStrip(tif_, row, plane);
    // With 8 rows per strip, row 19 is row 3 of its strip and needs 4 * line_size_ bytes there.
    const uint64_t within = row % rows_per_strip_;
    // As libtiff's own reader, take no row beyond the strip's byte count.
    if ((within + 1) * line_size_ > TIFFGetStrileByteCount(tif_, strip)) {
        return plug_fail(PlugError::decode, "not enough data for row " + std::to_string(row));
    }
    const uint64_t offset = TIFFGetStrileOffset(tif_, strip) + within * line_size_;
    std::size_t done = 0;
    while (done < line_size_) {
        const ssize_t got = ::pread(TIFFFileno(tif_), line.data() + done, line_size_ - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended early; without this test the loop would never finish.
        if (got <= 0) return plug_fail(PlugError::decode, "read error at row " + std::to_string(row));
        done += static_cast<std::size_t>(got);
    }
    if (reverse_bits_) TIFFReverseBits(line.data(), static_cast<tmsize_t>(line_size_));
    if (swap_shorts_) {
        TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(line.data()), static_cast<tmsize_t>(line_size_ / 2));
    }
    return {};
}

}  // namespace zr

// Opening a TIFF file through libtiff for reading, with libtiff's own limit
// on any one allocation, and the text of libtiff's last error as the detail
// of a failure.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/plug_result.h"

namespace zr {

// No single allocation of a codec inside libtiff (a work buffer, a decoded
// strip, an offset array) may exceed this, nor what libjpeg may take for a
// JPEG that needs the whole image in memory; libtiff's raw strips and tiles
// are not under this limit and are checked by the reader.
inline constexpr uint64_t libtiff_allocation_limit = uint64_t{32} << 20;

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Installs the handlers that keep libtiff's last error, forgets any earlier
// one and puts libjpeg under libtiff_allocation_limit.
void start_tiff_reading();

// bad_magic unless the file starts like a classic or a big TIFF.
PlugResult check_tiff_magic(const std::string& path);

// The file opened for reading with plain reads (no memory mapping of the
// whole file) under libtiff_allocation_limit; null when libtiff refuses it.
TiffHandle open_tiff(const std::string& path);

// The size of the open file, 0 when it cannot be told.
uint64_t tiff_file_size(TIFF* tif);

// A failure whose detail is libtiff's last error, or `fallback` when it
// said nothing. A buffer that libtiff refused for its limit, or memory that
// ran out in a codec, makes it memory_bound.
PlugResult tiff_failure(PlugError error, const std::string& fallback);

}  // namespace zr

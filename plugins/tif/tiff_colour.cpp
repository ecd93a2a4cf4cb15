// The profile read on a handle of its own, closed again before the image
// is read, so that the reader's memory plan holds as it is.
#include "tif/tiff_colour.h"

#include <utility>

#include "common/colour.h"
#include "common/colour_sink.h"
#include "tif/tiff_file.h"
#include "tif/tiff_reader.h"

namespace zr {

namespace {

// The transform for the rows, or none; a profile that cannot be used is
// reported to `sink`. A file libtiff cannot open is left to the reader,
// which says why.
std::optional<ColourTransform> tiff_colour(const std::string& path, RowSink& sink) {
    start_tiff_reading();
    if (!check_tiff_magic(path).ok()) return std::nullopt;
    const TiffHandle tif = open_tiff(path);
    if (!tif) return std::nullopt;
    uint32_t length = 0;
    void* profile = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &length, &profile) != 1 || profile == nullptr ||
        length == 0) {
        return std::nullopt;
    }
    uint16_t photometric = PHOTOMETRIC_RGB;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    if (!grey && photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_PALETTE &&
        photometric != PHOTOMETRIC_YCBCR) {
        sink.warn(PlugWarning::colour_ignored,
                  "a profile on an image of photometric interpretation " + std::to_string(photometric));
        return std::nullopt;
    }
    ColourSource source;
    const auto* bytes = static_cast<const uint8_t*>(profile);
    source.icc.assign(bytes, bytes + length);
    ColourPlan plan = make_colour_transform(source, {grey, false, false});
    if (!plan.warning.empty()) sink.warn(PlugWarning::colour_ignored, plan.warning);
    return std::move(plan.transform);
}

}  // namespace

PlugResult convert_tiff_file_to_srgb(const std::string& path, RowSink& sink) {
    ColourSink colour(sink, tiff_colour(path, sink));
    return convert_tiff_file(path, colour);
}

}  // namespace zr

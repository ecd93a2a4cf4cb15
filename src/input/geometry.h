// The size of the input raster, from a .FAL or .IPR sidecar or a .DJP header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/image.h"

namespace zr {

enum class GeometrySource { fal = 0, ipr = 1, djp = 2, none = 3 };

struct ProbedGeometry {
    GeometrySource source = GeometrySource::none;
    long width = 0;   // as read; range-checked by read_geometry
    long height = 0;
    std::string file;  // the sidecar (or .DJP file) it was read from
};

// The path before its last "." followed by the extension.
std::string sidecar_name(const std::string& path, const std::string& extension);

std::optional<ProbedGeometry> probe_fal(const std::string& path);
std::optional<ProbedGeometry> probe_ipr(const std::string& path);
std::optional<ProbedGeometry> probe_djp(const std::string& path);

// The first probe that succeeds, in the order .FAL, .IPR, .DJP.
ProbedGeometry probe_geometry(const std::string& path);

// The geometry of the input, and in size_file the file that gave it;
// completes the "Input File" line, and stops the run when no usable size
// is found.
ImageGeometry read_geometry(const std::string& path, std::string& size_file);

}  // namespace zr

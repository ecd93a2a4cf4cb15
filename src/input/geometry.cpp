// Geometry probes. Sidecar numbers are read the way formatted C input reads
// them; sizes outside 1..32767 are refused rather than wrapped.
#include "input/geometry.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "common/djp_header.h"
#include "common/errors.h"
#include "common/file.h"
#include "common/image.h"
#include "common/names.h"
#include "host/files.h"
#include "messages.h"

namespace zr {
namespace {

constexpr char fal_magic[] = "F_ALL(V1.00)";
constexpr std::size_t fal_magic_length = sizeof fal_magic - 1;
constexpr long max_dimension = 32767;

// A sidecar that is not a regular file (a directory, a FIFO) counts as
// missing: nothing ever waits on it.
File open_for_reading(const std::string& name, const char* mode) {
    return File(host::open_regular(host::resolve_read_path(name), mode));
}

// Four integers; the count of those converted, or EOF.
int read_four(std::FILE* f, std::array<long, 4>& v) {
    return std::fscanf(f, "%ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3]);
}

bool usable(long v) { return v >= 1 && v <= max_dimension; }

}  // namespace

std::string sidecar_name(const std::string& path, const std::string& extension) {
    return with_extension(path, extension);
}

std::optional<ProbedGeometry> probe_fal(const std::string& path) {
    const File f = open_for_reading(sidecar_name(path, ".FAL"), "r");
    if (!f) return std::nullopt;
    std::array<char, 256> word{};
    if (std::fscanf(f.get(), "%255s", word.data()) != 1) return std::nullopt;
    if (std::strncmp(word.data(), fal_magic, fal_magic_length) != 0) return std::nullopt;
    std::array<long, 4> v{};
    if (read_four(f.get(), v) != 4) return std::nullopt;
    return ProbedGeometry{GeometrySource::fal, v[0], v[1], sidecar_name(path, ".FAL")};
}

std::optional<ProbedGeometry> probe_ipr(const std::string& path) {
    const File f = open_for_reading(sidecar_name(path, ".IPR"), "r");
    if (!f) return std::nullopt;
    std::array<long, 4> v{};
    const int first = read_four(f.get(), v);
    if (first == 4) return ProbedGeometry{GeometrySource::ipr, v[0], v[1], sidecar_name(path, ".IPR")};
    // Not rewound: the second reading continues where the first stopped.
    if (std::fscanf(f.get(), "%ld %ld", &v[2], &v[3]) == 2 && first >= 2) {
        return ProbedGeometry{GeometrySource::ipr, v[0], v[1], sidecar_name(path, ".IPR")};
    }
    return std::nullopt;
}

std::optional<ProbedGeometry> probe_djp(const std::string& path) {
    const File f = open_for_reading(sidecar_name(path, ".DJP"), "rb");
    if (!f) return std::nullopt;
    DjpHeader header{};
    if (std::fread(header.data(), 1, header.size(), f.get()) != header.size()) return std::nullopt;
    const std::optional<DjpFields> fields = read_djp_header(header);
    if (!fields || fields->depth != djp_rgb_depth) return std::nullopt;
    // The 16-bit fields are signed, as the rest of the program holds them.
    return ProbedGeometry{GeometrySource::djp, static_cast<int16_t>(fields->width),
                          static_cast<int16_t>(fields->height), sidecar_name(path, ".DJP")};
}

ProbedGeometry probe_geometry(const std::string& path) {
    if (auto g = probe_fal(path)) return *g;
    if (auto g = probe_ipr(path)) return *g;
    if (auto g = probe_djp(path)) return *g;
    return {};
}

ImageGeometry read_geometry(const std::string& path, std::string& size_file) {
    const ProbedGeometry g = probe_geometry(path);
    switch (g.source) {
    case GeometrySource::fal: std::fputs(msg::from_fal, stdout); break;
    case GeometrySource::ipr: std::fputs(msg::from_ipr, stdout); break;
    default: std::fputs("\n", stdout); break;
    }
    if (g.source == GeometrySource::none || !usable(g.width) || !usable(g.height)) {
        fatal_error(msg::not_encodable);
    }
    size_file = g.file;
    ImageGeometry geometry;
    geometry.width = static_cast<int16_t>(g.width);
    geometry.height = static_cast<int16_t>(g.height);
    if (g.source == GeometrySource::djp) geometry.header_length = djp_header_length;
    return geometry;
}

}  // namespace zr

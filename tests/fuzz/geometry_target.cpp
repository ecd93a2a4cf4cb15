// libFuzzer entry for the encoder's geometry probes: the bytes become the
// .FAL, .IPR and .DJP sidecars of one input name, each probe reads its own,
// and the combined probe must give what the first probe that succeeds gave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "common/djp_header.h"
#include "input/geometry.h"
#include "scratch_file.h"

namespace {

bool same(const zr::ProbedGeometry& a, const zr::ProbedGeometry& b) {
    return a.source == b.source && a.width == b.width && a.height == b.height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    for (const char* extension : {"FAL", "IPR", "DJP"}) {
        zr::fuzz::write_scratch(std::string("PROBE.") + extension, data, size);
    }
    const std::string input = zr::fuzz::scratch_dir() + "/PROBE.RGB";
    const std::optional<zr::ProbedGeometry> fal = zr::probe_fal(input);
    const std::optional<zr::ProbedGeometry> ipr = zr::probe_ipr(input);
    const std::optional<zr::ProbedGeometry> djp = zr::probe_djp(input);
    // A .DJP size is found only behind its magic and bit depth.
    if (djp) {
        const auto fields = size < zr::djp_header_length
                                ? std::nullopt
                                : zr::read_djp_header(std::span<const uint8_t, zr::djp_header_length>(data, zr::djp_header_length));
        if (!fields || fields->depth != zr::djp_rgb_depth) std::abort();
    }
    const zr::ProbedGeometry first = fal ? *fal : ipr ? *ipr : djp ? *djp : zr::ProbedGeometry{};
    if (!same(zr::probe_geometry(input), first)) std::abort();
    return 0;
}

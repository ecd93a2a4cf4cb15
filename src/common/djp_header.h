// The .DJP header, written by the converters and read by zr: the magic
// "DJ505J", then width, height and bits per pixel, each a little-endian
// 16-bit field. RGB rows, top first, follow it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zr {

inline constexpr std::size_t djp_header_length = 12;
inline constexpr std::string_view djp_magic = "DJ505J";
inline constexpr uint16_t djp_rgb_depth = 24;  // the only depth there is

// The word a converter gets as its first argument: what zr asks it for.
inline constexpr std::string_view djp_contract_tag = "DJ505JC";

using DjpHeader = std::array<uint8_t, djp_header_length>;

struct DjpFields {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
};

constexpr DjpHeader djp_header(uint16_t width, uint16_t height, uint16_t depth = djp_rgb_depth) {
    DjpHeader header{};
    for (std::size_t i = 0; i < djp_magic.size(); ++i) header[i] = static_cast<uint8_t>(djp_magic[i]);
    std::size_t at = djp_magic.size();
    for (const uint16_t field : {width, height, depth}) {
        header[at++] = static_cast<uint8_t>(field & 0xFF);
        header[at++] = static_cast<uint8_t>(field >> 8);
    }
    return header;
}

// The fields of a header that starts with the magic; nothing otherwise.
constexpr std::optional<DjpFields> read_djp_header(std::span<const uint8_t, djp_header_length> header) {
    for (std::size_t i = 0; i < djp_magic.size(); ++i) {
        if (header[i] != static_cast<uint8_t>(djp_magic[i])) return std::nullopt;
    }
    const auto field = [&](std::size_t at) { return static_cast<uint16_t>(header[at] | (header[at + 1] << 8)); };
    return DjpFields{field(6), field(8), field(10)};
}

}  // namespace zr

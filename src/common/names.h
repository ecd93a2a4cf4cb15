// File names cut at their last dot: where zr and its tools find an
// extension. The last dot is the last one anywhere in the name, a
// directory's included ("OLD.DIR\PHOTO" cuts to "OLD").
#pragma once

#include <string>
#include <string_view>

namespace zr {

// The name up to, not including, its last "."; the whole name without one.
constexpr std::string_view before_last_dot(std::string_view name) { return name.substr(0, name.rfind('.')); }

// The name from its last "." on, the dot included; empty without one.
constexpr std::string_view from_last_dot(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The name cut at its last "." with `extension` (dot included) appended.
inline std::string with_extension(std::string_view name, std::string_view extension) {
    std::string out(before_last_dot(name));
    out += extension;
    return out;
}

}  // namespace zr

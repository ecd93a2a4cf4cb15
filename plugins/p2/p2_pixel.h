// PIC2 pixel values: one packed integer R << 2cb | G << cb | B for cb bits a
// component (depth 3 cb), its components, and their widening to 8 bits by
// repeating each sample's bit pattern.
#pragma once

#include <array>
#include <cstdint>

namespace zr::p2 {

struct Depth {
    int bits = 24;  // 3, 6, ..., 24
    int cb = 8;     // bits a component
    uint32_t maxc = 255;
};

constexpr Depth make_depth(int bits) {
    const int cb = bits / 3;
    return Depth{bits, cb, (uint32_t{1} << cb) - 1};
}

constexpr uint32_t red(uint32_t v, const Depth& d) { return (v >> (2 * d.cb)) & d.maxc; }
constexpr uint32_t green(uint32_t v, const Depth& d) { return (v >> d.cb) & d.maxc; }
constexpr uint32_t blue(uint32_t v, const Depth& d) { return v & d.maxc; }
constexpr uint32_t pack(uint32_t r, uint32_t g, uint32_t b, const Depth& d) {
    return (r << (2 * d.cb)) | (g << d.cb) | b;
}

// The sample s of cb bits with its pattern repeated down to fill 8 bits.
constexpr uint8_t widen(uint32_t s, int cb) {
    int32_t wide = 0;
    for (int shift = 8 - cb; shift > -cb; shift -= cb) {
        wide |= static_cast<int32_t>(shift >= 0 ? s << shift : s >> -shift);
    }
    return static_cast<uint8_t>(wide & 0xFF);
}

// widen() for every sample of one depth.
struct WidenTable {
    explicit WidenTable(const Depth& d) : depth(d) {
        for (uint32_t s = 0; s <= d.maxc; ++s) value[s] = widen(s, d.cb);
    }
    void rgb(uint32_t v, uint8_t* out) const {
        out[0] = value[red(v, depth)];
        out[1] = value[green(v, depth)];
        out[2] = value[blue(v, depth)];
    }
    Depth depth;
    std::array<uint8_t, 256> value{};
};

}  // namespace zr::p2

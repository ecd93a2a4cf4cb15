// The plain forward DCT: the butterfly written once per 8-point transform,
// and the same arithmetic over arrays of eight lanes.
#include "reference/plain_fdct.h"

#include <array>
#include <cstddef>

#include "common/fixed_point.h"

namespace zr::reference {

void fdct_8(Block& b, int start, int stride, const DctConstants& c) {
    const auto at = [&](int k) -> int16_t& {
        return b[static_cast<std::size_t>(start + k * stride)];
    };
    const int16_t x0 = at(0), x1 = at(1), x2 = at(2), x3 = at(3);
    const int16_t x4 = at(4), x5 = at(5), x6 = at(6), x7 = at(7);

    const int16_t s07 = i16(x0 + x7), d07 = i16(x0 - x7);
    const int16_t s16 = i16(x1 + x6), d16 = i16(x1 - x6);
    const int16_t s25 = i16(x2 + x5), d25 = i16(x2 - x5);
    const int16_t s34 = i16(x3 + x4), d34 = i16(x3 - x4);

    // Odd part: two rotations, then a 45-degree butterfly for outputs 3 and 5.
    const int16_t t1 = i16(fix_mul16(d07, c.cos1) + fix_mul16(d34, c.sin1));
    const int16_t t2 = i16(fix_mul16(d07, c.sin1) - fix_mul16(d34, c.cos1));
    const int16_t t3 = i16(fix_mul16(d16, c.cos3) + fix_mul16(d25, c.sin3));
    const int16_t t4 = i16(fix_mul16(d25, c.cos3) - fix_mul16(d16, c.sin3));
    const int16_t t5 = fix_mul15(i16(t1 - t3), c.rsqrt2);
    const int16_t t6 = fix_mul15(i16(t2 - t4), c.rsqrt2);

    // Even part.
    const int16_t t7 = fix_mul16(i16(s07 + s34), c.cos4);
    const int16_t t8 = fix_mul16(i16(s16 + s25), c.cos4);
    const int16_t e0 = i16(s07 - s34);
    const int16_t e1 = i16(s16 - s25);

    at(0) = i16(t7 + t8);
    at(1) = i16(t1 + t3);
    at(2) = i16(fix_mul16(e0, c.cos2) + fix_mul16(e1, c.sin2));
    at(3) = i16(t5 + t6);
    at(4) = i16(t7 - t8);
    at(5) = i16(t5 - t6);
    at(6) = i16(fix_mul16(e0, c.sin2) - fix_mul16(e1, c.cos2));
    at(7) = i16(t2 + t4);
}

void fdct_block_plain(Block& b, const DctConstants& c) {
    for (int row = 0; row < 64; row += 8) fdct_8(b, row, 1, c);
    for (int column = 0; column < 8; ++column) fdct_8(b, column, 8, c);
}

namespace {

// Eight independent transforms side by side: lane i of input k is x_k of
// transform i. The arithmetic per lane is exactly that of fdct_8, written so
// that the compiler can run the eight lanes in vector registers.
using Lanes = std::array<int16_t, 8>;
using LaneBlock = std::array<Lanes, 8>;

inline Lanes add(const Lanes& a, const Lanes& b) {
    Lanes r;
    for (std::size_t i = 0; i < 8; ++i) r[i] = i16(a[i] + b[i]);
    return r;
}

inline Lanes sub(const Lanes& a, const Lanes& b) {
    Lanes r;
    for (std::size_t i = 0; i < 8; ++i) r[i] = i16(a[i] - b[i]);
    return r;
}

inline Lanes mul16(const Lanes& a, int16_t c) {
    Lanes r;
    for (std::size_t i = 0; i < 8; ++i) r[i] = fix_mul16(a[i], c);
    return r;
}

inline Lanes mul15(const Lanes& a, int16_t c) {
    Lanes r;
    for (std::size_t i = 0; i < 8; ++i) r[i] = fix_mul15(a[i], c);
    return r;
}

void fdct_lanes(LaneBlock& x, const DctConstants& c) {
    const Lanes s07 = add(x[0], x[7]), d07 = sub(x[0], x[7]);
    const Lanes s16 = add(x[1], x[6]), d16 = sub(x[1], x[6]);
    const Lanes s25 = add(x[2], x[5]), d25 = sub(x[2], x[5]);
    const Lanes s34 = add(x[3], x[4]), d34 = sub(x[3], x[4]);

    const Lanes t1 = add(mul16(d07, c.cos1), mul16(d34, c.sin1));
    const Lanes t2 = sub(mul16(d07, c.sin1), mul16(d34, c.cos1));
    const Lanes t3 = add(mul16(d16, c.cos3), mul16(d25, c.sin3));
    const Lanes t4 = sub(mul16(d25, c.cos3), mul16(d16, c.sin3));
    const Lanes t5 = mul15(sub(t1, t3), c.rsqrt2);
    const Lanes t6 = mul15(sub(t2, t4), c.rsqrt2);

    const Lanes t7 = mul16(add(s07, s34), c.cos4);
    const Lanes t8 = mul16(add(s16, s25), c.cos4);
    const Lanes e0 = sub(s07, s34);
    const Lanes e1 = sub(s16, s25);

    x[0] = add(t7, t8);
    x[1] = add(t1, t3);
    x[2] = add(mul16(e0, c.cos2), mul16(e1, c.sin2));
    x[3] = add(t5, t6);
    x[4] = sub(t7, t8);
    x[5] = sub(t5, t6);
    x[6] = sub(mul16(e0, c.sin2), mul16(e1, c.cos2));
    x[7] = add(t2, t4);
}

}  // namespace

void fdct_block(Block& b, const DctConstants& c) {
    // Rows: lane v carries row v, input k is column k.
    LaneBlock m;
    for (std::size_t k = 0; k < 8; ++k) {
        for (std::size_t v = 0; v < 8; ++v) m[k][v] = b[8 * v + k];
    }
    fdct_lanes(m, c);
    // Columns: lane u carries column u, input k is row k (m[u][k] after the rows).
    LaneBlock n;
    for (std::size_t k = 0; k < 8; ++k) {
        for (std::size_t u = 0; u < 8; ++u) n[k][u] = m[u][k];
    }
    fdct_lanes(n, c);
    for (std::size_t k = 0; k < 8; ++k) {
        for (std::size_t u = 0; u < 8; ++u) b[8 * k + u] = n[k][u];
    }
}

}  // namespace zr::reference

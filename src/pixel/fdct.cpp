// The forward DCT's constants, computed once per run.
#include "pixel/fdct.h"

#include <cmath>

#include "common/fixed_point.h"

namespace zr {

namespace {
// The fraction must stay below 1, since 1.0 would scale to 32768, one past int16_t; the largest
// passed, cos(pi/16), gives 32138.
int16_t scaled_fraction(double x) {
    return i16(static_cast<int32_t>(round_nearest(32768.0 * x)));
}
}  // namespace

DctConstants make_dct_constants() {
    const double pi = 2.0 * std::asin(1.0);
    DctConstants c{};
    c.cos1 = scaled_fraction(std::cos(pi * 0.0625));
    c.cos2 = scaled_fraction(std::cos(pi * 0.125));
    c.cos3 = scaled_fraction(std::cos(pi * 0.1875));
    c.cos4 = scaled_fraction(std::cos(pi * 0.25));
    c.sin1 = scaled_fraction(std::sin(pi * 0.0625));
    c.sin2 = scaled_fraction(std::sin(pi * 0.125));
    c.sin3 = scaled_fraction(std::sin(pi * 0.1875));
    // The same number as cos4, 23170, but the butterfly multiplies by this one as fix_mul15 does
    // (about 0.707) and by cos4 as fix_mul16 does (about 0.354).
    c.rsqrt2 = i16(static_cast<int32_t>(round_nearest(32768.0 / std::sqrt(2.0))));
    return c;
}

}  // namespace zr

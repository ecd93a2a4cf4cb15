// The quality model behind the quantization tables. Only double-precision
// reals are used, and every value that is rounded sits well clear of a
// rounding boundary, so the tables are exact.
#include "quant/quant_model.h"

#include <algorithm>
#include <cmath>

#include "common/fixed_point.h"

namespace zr {

namespace {

constexpr std::array<uint8_t, 64> natural_to_zigzag = [] {
    std::array<uint8_t, 64> inverse{};
    for (std::size_t k = 0; k < 64; ++k) inverse[zigzag_to_natural[k]] = static_cast<uint8_t>(k);
    return inverse;
}();

int16_t to_i16(double whole) { return i16(static_cast<int32_t>(whole)); }

uint16_t limit_to_byte_range(int16_t q) {
    return static_cast<uint16_t>(std::clamp<int16_t>(q, 1, 255));
}

}  // namespace

double frequency_weight(int16_t u, int16_t v) {
    const int16_t r_squared = i16(u * u + v * v);
    const double r = std::sqrt(static_cast<double>(r_squared));
    return 1.0 / (1.0 + std::exp((r - 5.0) * (-20.0 / 19.0)));
}

QuantTable compute_quant_table(int quality, int16_t dc_cap, int16_t min_cap, int16_t base) {
    QuantTable table{};
    if (quality == 100) {
        table.fill(1);
        return table;
    }
    // Steepness chosen so that the maximum runs from base at quality 50 to
    // 400 at quality 0.
    const double k = 50.0 / std::log(400.0 / base);
    const double qmax = base * std::exp((50 - quality) / k);
    const int16_t m = to_i16(round_nearest(qmax));
    const int16_t qmin = std::min(min_cap, m);
    const int16_t dc = std::clamp<int16_t>(std::min(dc_cap, m), 1, 255);
    const double w1 = frequency_weight(0, 1);
    // The real maximum, not m, sets the slope.
    const double slope = (qmax - qmin) / (frequency_weight(7, 7) - w1);

    for (int16_t v = 0; v < 8; ++v) {
        for (int16_t u = 0; u < 8; ++u) {
            const std::size_t natural = static_cast<std::size_t>(8 * v + u);
            int16_t q = dc;
            if (natural != 0) {
                q = to_i16(round_nearest((frequency_weight(u, v) - w1) * slope) + qmin);
            }
            table[natural_to_zigzag[natural]] = limit_to_byte_range(q);
        }
    }
    return table;
}

int16_t luma_cap(int quality) { return i16(350 / quality); }

int16_t chroma_cap(int quality) { return to_i16(round_nearest((350 / quality) * 1.5)); }

}  // namespace zr

// The colour weights, computed once per run.
#include "pixel/colour.h"

#include "common/fixed_point.h"

namespace zr {

namespace {
int16_t scaled_weight(double coefficient) {
    return i16(static_cast<int32_t>(round_nearest(32768.0 * coefficient)));
}
}  // namespace

ColourWeights make_colour_weights() {
    return {scaled_weight(0.299), scaled_weight(0.587), scaled_weight(0.114), scaled_weight(0.5 / 0.886),
            scaled_weight(0.5 / 0.701)};
}

}  // namespace zr

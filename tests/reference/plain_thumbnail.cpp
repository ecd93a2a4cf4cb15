// The plain box filter: one row at a time, each byte divided on its own.
#include "reference/plain_thumbnail.h"

#include <algorithm>
#include <cstddef>

namespace zr::reference {

// Averages divisor x divisor boxes into one running sum per output column and channel, and puts
// out a row of pixels when a box's last input row is in. Columns and rows that don't fill a whole
// box leave no pixel.
std::vector<uint8_t> plain_thumbnail(const std::vector<uint8_t>& rgb, int32_t width, int32_t height,
                                     int32_t divisor) {
    const int32_t columns = width / divisor;
    std::vector<int32_t> sums(3 * static_cast<std::size_t>(columns), 0);
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = rgb.data() + 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(y);
        for (int32_t x = 0; x < columns * divisor; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                // Each byte loses its remainder here: at divisor 4 a white box sums to 16 * 63 =
                // 1008 and gives 252.
                sums[static_cast<std::size_t>(3 * (x / divisor) + c)] += row[3 * x + c] / divisor;
            }
        }
        if (y % divisor == divisor - 1) {
            for (int32_t& sum : sums) {
                out.push_back(static_cast<uint8_t>(std::clamp(sum / divisor, 0, 255)));
                sum = 0;
            }
        }
    }
    return out;
}

}  // namespace zr::reference

// The four MCU builders of the scan and their selection by block count.
#include "pixel/mcu_builder.h"

namespace zr {

void build_mcu_grey(int16_t column, int16_t row) { build_grey_mcu(BandSource{}, mcu, column, row); }
void build_mcu_1x1(int16_t column, int16_t row) { build_1x1_mcu(BandSource{}, mcu, column, row); }
void build_mcu_2x1(int16_t column, int16_t row) { build_2x1_mcu(BandSource{}, mcu, column, row); }
void build_mcu_2x2(int16_t column, int16_t row) { build_2x2_mcu(BandSource{}, mcu, column, row); }

McuBuilder mcu_builder_for(int16_t blocks_per_mcu) {
    switch (blocks_per_mcu) {
        case 1: return build_mcu_grey;
        case 3: return build_mcu_1x1;
        case 4: return build_mcu_2x1;
        case 6: return build_mcu_2x2;
        default: return nullptr;
    }
}

}  // namespace zr

// Size limits shared by all converters.
#include "common/row_sink.h"

#include <string>

namespace zr {

PlugResult check_dimensions(int64_t width, int64_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    // The lower bound goes first, so 0 x 40000 is reported as bad_size, not too_large; 32767
    // itself still passes.
    if (width < 1 || height < 1) return plug_fail(PlugError::bad_size, size);
    if (width > max_dimension || height > max_dimension) {
        return plug_fail(PlugError::too_large, size);
    }
    return {};
}

}  // namespace zr

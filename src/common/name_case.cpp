// Which output names are upper-cased.
#include "common/name_case.h"

#include <cstdint>

namespace zr {

// Decides from the bytes alone whether a name keeps its case. A Shift-JIS lead byte settles it at
// once; only a name without one reaches the UTF-8 decoder, which gives up at the first malformed
// sequence.
bool is_non_ascii_utf8(std::string_view name) {
    bool non_ascii = false;
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        uint32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        // i is below the size here, so the subtraction cannot wrap, and a sequence cut off by the
        // name's end is refused before it is read.
        if (name.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Two-byte forms need no test, as leads C0 and C1 were refused above.
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        non_ascii = true;
        i += length;
    }
    return non_ascii;
}

bool keeps_typed_case(std::string_view name, bool utf8_names) {
    for (const char c : name) {
        if (is_sjis_lead_byte(static_cast<unsigned char>(c))) return true;
    }
    // C3 A9 gets here; C3 89 does not, since 89 counts as a lead byte.
    return utf8_names && is_non_ascii_utf8(name);
}

}  // namespace zr

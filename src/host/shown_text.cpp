// Control characters in typed text, held back from terminals: a name like
// "a\033]0;x\a" would otherwise retitle the window, ring the bell or move
// the cursor. Pipes and files get the bytes as typed, so that scripts see
// the names they passed.
#include "host/shown_text.h"

#include <unistd.h>

#include "host/console.h"

namespace zr::host {

std::string shown_text(std::FILE* stream, std::string_view text) {
    const int fd = fileno(stream);
    if (fd < 0 || isatty(fd) != 1) return std::string(text);
    return without_controls(text, utf8_terminal(fd));
}

std::string without_controls(std::string_view text, bool utf8) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '?';
        } else if (utf8 && byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            shown += '?';
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace zr::host

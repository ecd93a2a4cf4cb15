// Shared scenes of the safety tests.
#include "scenes.h"

#include <cstring>

#include "console_text.h"
#include "images.h"

namespace zr::e2e {

void write_slow_input(const fs::path& dir) { write_rgb_input(dir, "A", gradient(3000, 3000)); }

std::unique_ptr<Child> start_slow_encode(const RunOptions& opts) {
    auto child = std::make_unique<Child>(zr_exe(), slow_args, opts);
    // The wait is for the first pass's scale, so a signal sent after this returns finds the encode
    // under way and not the start-up.
    if (!child->wait_for("pass 1 " + scale_begin())) return nullptr;
    return child;
}

Bytes write_earlier_output(const fs::path& path) {
    // It begins as a JPEG does: any other file under the name is refused.
    const std::string text = "\xFF\xD8\xFF an earlier file of this name\n";
    write_text(path, text);
    return Bytes(text.begin(), text.end());
}

// The file type is tested first, so a missing path or a FIFO gives false without being read;
// opening a FIFO could block.
bool holds(const fs::path& p, const Bytes& bytes) { return fs::is_regular_file(p) && read_file(p) == bytes; }

std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> found;
    for (const std::string& name : list_dir(dir)) {
        // rfind with position 0 can match only at the very start, which makes it a prefix test.
        if (name.rfind(".zr-", 0) == 0 || name.rfind("zr-", 0) == 0) found.push_back(name);
    }
    return found;
}

std::string announced_input(const std::string& out) {
    const std::string label = "Input File       : ";
    const auto at = out.find(label);
    if (at == std::string::npos) return "";
    // The name ends at the first space, so "A.RGB (+.ipr)" gives "A.RGB"; with no space after it
    // the result is "" too.
    const auto end = out.find(' ', at + label.size());
    return end == std::string::npos ? "" : out.substr(at + label.size(), end - at - label.size());
}

bool is_temp_image_name(const std::string& name, const std::string& prefix) {
    const std::string head = prefix + "zr-";
    const std::string tail = "/ZRENCIMG.DJP";
    // The exact length comes first, so the offsets below stay in range. With prefix "/tmp/" it is
    // 5 + 3 + 6 + 13 = 27.
    if (name.size() != head.size() + 6 + tail.size()) return false;
    if (name.compare(0, head.size(), head) != 0 || name.compare(head.size() + 6, tail.size(), tail) != 0) return false;
    return name.substr(head.size(), 6).find('/') == std::string::npos;
}

std::string after_announcement(const std::string& out, const std::string& name) {
    const std::string announce = output_line(name);
    const auto at = out.find(announce);
    // The placeholder keeps a missing line apart from one that nothing follows, which gives "".
    return at == std::string::npos ? "<no announcement>" : out.substr(at + announce.size());
}

bool cooked(const termios& t) { return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0; }

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace zr::e2e

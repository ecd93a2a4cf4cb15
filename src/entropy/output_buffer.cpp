// The write of a filled output buffer to the output file.
#include "entropy/output_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "host/files.h"

namespace zr {

bool write_buffered(OutputBuffer& out) {
    if (out.fill == 0) return true;
    errno = 0;
    const std::size_t written = std::fwrite(out.bytes.data(), 1, out.fill, out.stream);
    if (written < out.fill && std::ferror(out.stream)) return false;
    out.written += out.fill;
    out.fill = 0;
    // The count advances only while a callback is set; with full buffers the call comes every 32 *
    // 30720 = 983040 bytes.
    if (out.after_writes != nullptr && ++out.writes % writes_per_call == 0) out.after_writes(out.stream);
    return true;
}

bool put_bytes(OutputBuffer& out, const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        // Testing before the copy keeps take at least 1. With fill 30000 and count 1000, 720 bytes
        // go in, the buffer is written, then 280 follow.
        if (out.fill == output_buffer_size && !write_buffered(out)) return false;
        const std::size_t take = std::min(count, output_buffer_size - out.fill);
        std::memcpy(out.bytes.data() + out.fill, bytes, take);
        out.fill = static_cast<uint16_t>(out.fill + take);
        bytes += take;
        count -= take;
    }
    return true;
}

bool put_again(OutputBuffer& out, uint64_t offset, const uint8_t* bytes, std::size_t count) {
    // The part the file took, then the part still in the buffer.
    if (offset < out.written) {
        // With written 30720, offset 30700 and count 50, 20 bytes go to the file and 30 to the
        // buffer's start.
        const auto in_file = static_cast<std::size_t>(std::min<uint64_t>(count, out.written - offset));
        if (!out.rewritable || !host::write_at(out.stream, offset, bytes, in_file)) return false;
        offset += in_file;
        bytes += in_file;
        count -= in_file;
    }
    // The caller must keep offset + count within written + fill.
    if (count > 0) std::memcpy(out.bytes.data() + (offset - out.written), bytes, count);
    return true;
}

void flush_output(OutputBuffer& out) {
    // put_byte stores right after this call without a check, so a failure must not return to it.
    if (!write_buffered(out)) disk_error();
}

}  // namespace zr

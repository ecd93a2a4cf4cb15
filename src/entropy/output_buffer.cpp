// The output byte buffer and bit writer instances, and the write of a filled
// buffer to the output file.
#include "entropy/output_buffer.h"

#include "common/errors.h"

namespace zr {

OutputBuffer output_buffer;
BitWriter bit_writer;

void flush_output() {
    if (output_buffer.fill == 0) return;
    const std::size_t written = std::fwrite(output_buffer.bytes.data(), 1, output_buffer.fill, output_buffer.stream);
    if (written < output_buffer.fill && std::ferror(output_buffer.stream)) disk_error();
    output_buffer.fill = 0;
}

}  // namespace zr

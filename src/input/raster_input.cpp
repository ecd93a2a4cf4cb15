// The input stream: opening and announcing the input, whole-row reads,
// rewinds and the close.
#include "input/raster_input.h"

#include <cerrno>
#include <string>

#include "common/errors.h"
#include "common/file.h"
#include "common/run_state.h"
#include "host/files.h"
#include "input/geometry.h"
#include "input/plugins.h"
#include "messages.h"

namespace zr {
namespace {

File stream;

}  // namespace

ImageGeometry prepare_input(const std::string& input_name) {
    const std::string path = convert_if_needed(input_name);
    std::printf(msg::input_file, path.c_str());
    const ImageGeometry geometry = read_geometry(path);
    std::printf(msg::image_size, geometry.width, geometry.height);
    // Only a regular file: a directory or a FIFO would fail or block later.
    stream.reset(host::open_regular(host::resolve_read_path(path), "rb"));
    if (!stream) disk_error();
    run.input_open = true;
    return geometry;
}

void read_image_row(std::FILE* in, std::vector<uint8_t>& row) {
    errno = 0;
    const std::size_t got = std::fread(row.data(), 1, row.size(), in);
    if (got == row.size()) return;
    if (std::ferror(in)) {
        disk_error();
        return;
    }
    fatal_error(msg::image_data_short);
}

RowsRead read_rows(std::FILE* in, uint8_t* dest, std::size_t row_bytes, int32_t rows) {
    const std::size_t wanted = row_bytes * static_cast<std::size_t>(rows);
    errno = 0;
    const std::size_t got = std::fread(dest, 1, wanted, in);
    RowsRead result;
    result.rows = static_cast<int32_t>(got / row_bytes);
    if (got == wanted) return result;
    if (std::ferror(in)) {
        result.end = ReadEnd::failed;
        result.error = errno != 0 ? errno : EIO;
    } else {
        result.end = ReadEnd::short_data;
    }
    return result;
}

void rewind_input(const ImageGeometry& geometry) {
    if (std::fseek(stream.get(), geometry.header_length, SEEK_SET) != 0) disk_error();
}

void close_input() {
    if (!run.input_open) return;
    run.input_open = false;
    if (std::fclose(stream.release()) != 0) disk_error();
}

std::FILE* input_stream() { return stream.get(); }

}  // namespace zr

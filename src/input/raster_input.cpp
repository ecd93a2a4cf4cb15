// The input stream: opening and announcing the input, whole-row reads,
// rewinds and the close.
#include "input/raster_input.h"

#include <cerrno>
#include <string>

#include "common/errors.h"
#include "common/file.h"
#include "host/files.h"
#include "host/shown_text.h"
#include "input/geometry.h"
#include "input/plugins.h"
#include "messages.h"

namespace zr {

ImageGeometry prepare_input(InputFiles& input, const std::string& input_name) {
    const std::string path = convert_if_needed(input_name, input.temp);
    std::printf(msg::input_file, host::shown_text(stdout, path).c_str());
    const ImageGeometry geometry = read_geometry(path, input.size_file);
    std::printf(msg::image_size, geometry.width, geometry.height);
    // Only a regular file: a directory or a FIFO would fail or block later.
    input.stream.reset(host::open_regular(host::resolve_read_path(path), "rb"));
    if (!input.stream) disk_error();
    return geometry;
}

RowsRead read_rows_at(std::FILE* in, const ImageGeometry& geometry, int32_t first_row, uint8_t* dest, int32_t rows) {
    const auto row_bytes = 3 * static_cast<std::size_t>(geometry.width);
    const int64_t offset = int64_t{geometry.header_length} + int64_t{first_row} * static_cast<int64_t>(row_bytes);
    const host::ReadAt read = host::read_at(in, offset, dest, row_bytes * static_cast<std::size_t>(rows));
    RowsRead result;
    result.rows = static_cast<int32_t>(read.bytes / row_bytes);
    if (result.rows == rows) return result;
    result.end = read.error != 0 ? ReadEnd::failed : ReadEnd::short_data;
    result.error = read.error;
    return result;
}

void close_input(InputFiles& input, bool after_error) {
    if (!input.stream) return;
    // Released by this attempt whether or not it succeeds.
    if (std::fclose(input.stream.release()) != 0 && !after_error) disk_error();
}

}  // namespace zr

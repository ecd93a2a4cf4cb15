// The input stream and its band of 16 rows: opening and announcing the
// input, band loads as the scan advances, edge replication, rewinds.
#include "input/band_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "app/progress.h"
#include "common/errors.h"
#include "common/file.h"
#include "common/image.h"
#include "common/run_state.h"
#include "common/settings.h"
#include "host/files.h"
#include "input/geometry.h"
#include "input/plugins.h"
#include "messages.h"

namespace zr {
namespace {

constexpr int band_rows = 16;

struct RowBand {
    std::array<std::vector<uint8_t>, band_rows> rows;
    int16_t band_start = 0;
};

File stream;
RowBand band;

void open_input() {
    const std::string path = convert_if_needed(settings.input_name);
    std::printf(msg::input_file, path.c_str());
    read_geometry(path);
    std::printf(msg::image_size, geometry.width, geometry.height);
    // Only a regular file: a directory or a FIFO would fail or block later.
    stream.reset(host::open_regular(host::resolve_read_path(path), "rb"));
    if (!stream) disk_error();
}

// Reads the rows of the band that lie inside the image; rows below it are
// never fetched (the last row stands in for them).
void load_band() {
    if (run.quiet_progress) {
        std::fputc(' ', stdout);
        std::fflush(stdout);
    }
    const int rows = std::min(band_rows, geometry.height - band.band_start);
    for (int i = 0; i < rows; ++i) read_image_row(stream.get(), band.rows[static_cast<std::size_t>(i)]);
}

void check_band(int16_t x, int16_t y) {
    if (x != 0) return;
    progress_tick();
    if (y % band_rows != 0) return;
    if (y == 0 && geometry.header_length != 0) rewind_input();
    band.band_start = y;
    load_band();
}

}  // namespace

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

void prepare_input() {
    open_input();
    const auto row_bytes = static_cast<std::size_t>(geometry.width) * 3;
    try {
        for (auto& row : band.rows) row.assign(row_bytes, 0);
    } catch (const std::bad_alloc&) {
        fatal_error(msg::no_input_memory);
    }
    run.input_open = true;
}

void fetch_row8(int16_t x, int16_t y, std::array<Pixel, 8>& out) {
    check_band(x, y);  // acts only at column 0, which only the first pixel can be
    if (y >= geometry.height) y = static_cast<int16_t>(geometry.height - 1);
    const uint8_t* row = band.rows[static_cast<std::size_t>(y - band.band_start)].data();
    const int last = geometry.width - 1;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const int column = x + static_cast<int>(k) < last ? x + static_cast<int>(k) : last;
        const uint8_t* p = row + 3 * static_cast<std::size_t>(column);
        out[k] = {p[0], p[1], p[2]};
    }
}

void rewind_input() {
    if (std::fseek(stream.get(), geometry.header_length, SEEK_SET) != 0) disk_error();
}

void close_input() {
    if (!run.input_open) return;
    run.input_open = false;
    if (std::fclose(stream.release()) != 0) disk_error();
}

std::FILE* input_stream() { return stream.get(); }

void release_row_band() {
    for (auto& row : band.rows) std::vector<uint8_t>().swap(row);
}

}  // namespace zr

// The thumbnail pass. A band reads its rows a chunk at a time, adds each
// byte divided by the box size to its column's sum, and at the end of each
// thumbnail row it touches (or at its own end) adds the columns of each box
// together. The join takes the bands in order and, row by row, polls ESC,
// reports a read that ended the band there, completes and emits the
// thumbnail row that row closes and ticks: what one row after another did.
// With several threads the bands go through the ordered pipeline, as the
// scan's do, and on one a plain loop calls the same stages; a run's
// early end is found by the join and carried out on the calling thread
// once the stages have stopped.
#include "jpeg/thumbnail.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "common/errors.h"
#include "console/abort.h"
#include "input/raster_input.h"
#include "messages.h"
#include "pixel/box_sum_kernels.h"
#include "scan/ordered_pipeline.h"

namespace zr {
namespace {

// A band's rows are read this much at a time (at least one row): on one
// thread enough for the column sums to stay in registers over several
// rows, and less for each of the bands in flight.
constexpr int64_t chunk_bytes = 128 * 1024;
constexpr int64_t chunk_bytes_in_flight = 64 * 1024;
// Bands per thread, so that a slow one does not hold the others up; the
// least a band should read to be worth handing to a worker; the bands in
// flight beyond one per thread, so that a slow band leaves the others
// work.
constexpr int64_t bands_per_thread = 4;
constexpr int64_t min_band_bytes = 64 * 1024;
constexpr int64_t spare_bands = 2;

// What every band and the join share: the image, the box and the cut.
struct PassShape {
    std::FILE* in = nullptr;
    ImageGeometry geometry;
    int32_t divisor = 1;
    int32_t thumb_width = 0;
    int32_t thumb_height = 0;
    std::size_t row_bytes = 0;
    std::size_t summed_bytes = 0;  // the bytes of a row that complete a box
    int32_t chunk_rows = 1;
    ByteDivisor byte_divisor;
    ThumbnailBands bands;
    int32_t band_count = 0;
    int32_t band_rows = 1;  // the most rows a band has
    int32_t box_rows = 1;   // the most thumbnail rows a band touches
};

PassShape pass_shape(std::FILE* in, const ImageGeometry& geometry, int16_t divisor, const ThumbnailBands& bands) {
    PassShape s;
    s.in = in;
    s.geometry = geometry;
    s.divisor = divisor;
    s.thumb_width = geometry.width / divisor;
    s.thumb_height = geometry.height / divisor;
    s.row_bytes = 3 * static_cast<std::size_t>(geometry.width);
    s.summed_bytes = 3 * static_cast<std::size_t>(s.thumb_width) * static_cast<std::size_t>(divisor);
    s.chunk_rows = bands.chunk_rows;
    s.byte_divisor = make_byte_divisor(divisor);
    s.bands = bands;
    const int32_t units = (geometry.height + bands.unit_rows - 1) / bands.unit_rows;
    s.band_count = units * bands.parts;
    s.band_rows = (bands.unit_rows + bands.parts - 1) / bands.parts;
    s.band_rows = std::min(s.band_rows, static_cast<int32_t>(geometry.height));
    s.box_rows = (s.band_rows - 1) / divisor + 2;
    return s;
}

int32_t band_start(const PassShape& s, int32_t band) {
    const int64_t unit = band / s.bands.parts;
    const int64_t part = band % s.bands.parts;
    const int64_t row = unit * s.bands.unit_rows + part * s.bands.unit_rows / s.bands.parts;
    return static_cast<int32_t>(std::min<int64_t>(row, s.geometry.height));
}

// One band in flight and the memory it works in.
struct ThumbBand {
    int32_t first = 0;
    int32_t rows = 0;
    RowsRead read;
    std::vector<uint8_t> pixels;         // chunk_rows rows
    std::vector<uint16_t> column_sums;   // the summed bytes of one row
    std::vector<uint32_t> box_sums;      // per thumbnail row touched: 3 per box
};

template <class T>
bool obtain_zeroed(std::vector<T>& buffer, std::size_t count) {
    try {
        buffer.assign(count, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// With its own chunk of pixels unless it sums rows read by another pass;
// then its column sums are only made room for, and zeroed where the band
// is first summed (beside the others), not all on the calling thread.
std::unique_ptr<ThumbBand> make_band(const PassShape& s, bool reads = true) {
    std::unique_ptr<ThumbBand> band(new (std::nothrow) ThumbBand);
    if (band == nullptr) return band;
    const std::size_t boxes = 3 * static_cast<std::size_t>(s.thumb_width);
    bool obtained = obtain_zeroed(band->box_sums, static_cast<std::size_t>(s.box_rows) * boxes);
    if (reads) {
        obtained = obtained && obtain_zeroed(band->pixels, static_cast<std::size_t>(s.chunk_rows) * s.row_bytes) &&
                   obtain_zeroed(band->column_sums, s.summed_bytes);
    } else {
        try {
            band->column_sums.reserve(s.summed_bytes);
        } catch (const std::bad_alloc&) {
            obtained = false;
        }
    }
    if (!obtained) band.reset();
    return band;
}

void assign_band(ThumbBand& band, const PassShape& s, int32_t index) {
    band.first = band_start(s, index);
    band.rows = band_start(s, index + 1) - band.first;
    band.read = {};
}

// The columns of each box added together, into the band's sums for the
// thumbnail row `box_row` of those it touches; the column sums start again.
void close_boxes(ThumbBand& band, const PassShape& s, int32_t box_row) {
    const auto d = static_cast<std::size_t>(s.divisor);
    const uint16_t* p = band.column_sums.data();
    uint32_t* box = band.box_sums.data() + static_cast<std::size_t>(box_row) * 3 * static_cast<std::size_t>(s.thumb_width);
    for (int32_t j = 0; j < s.thumb_width; ++j, box += 3) {
        uint32_t r = 0, g = 0, b = 0;
        for (std::size_t k = 0; k < d; ++k, p += 3) {
            r += p[0];
            g += p[1];
            b += p[2];
        }
        box[0] = r;
        box[1] = g;
        box[2] = b;
    }
    std::fill(band.column_sums.begin(), band.column_sums.end(), uint16_t{0});
}

// Rows [y0, y0 + count) of the band, from `rows`, a box row at a time (the
// column sums stay in registers over its rows). Rows below the last whole
// thumbnail row are not summed.
void sum_rows(ThumbBand& band, const PassShape& s, const uint8_t* rows, int32_t y0, int32_t count) {
    const int32_t first_box_row = band.first / s.divisor;
    const int32_t last = band.first + band.rows - 1;
    for (int32_t i = 0; i < count;) {
        const int32_t box_row = (y0 + i) / s.divisor;
        if (box_row >= s.thumb_height) break;
        const int32_t box_row_end = (box_row + 1) * s.divisor - 1;
        const int32_t j = std::min(count, box_row_end - y0 + 1);
        add_divided_rows(rows + static_cast<std::size_t>(i) * s.row_bytes, s.row_bytes, j - i, s.byte_divisor,
                         band.column_sums);
        const int32_t y_last = y0 + j - 1;
        if (y_last == box_row_end || y_last == last) close_boxes(band, s, box_row - first_box_row);
        i = j;
    }
}

// A read that ended the band early: the join reports it where it ended.
void end_band_read(ThumbBand& band, int32_t rows, ReadEnd end, int error) {
    band.read.rows = rows;
    band.read.end = end;
    band.read.error = error;
    std::fill(band.column_sums.begin(), band.column_sums.end(), uint16_t{0});
}

// The band read a chunk at a time, every row (so that a short file is
// found) and summed.
void sum_band(ThumbBand& band, const PassShape& s) {
    for (int32_t done = 0; done < band.rows;) {
        const int32_t n = std::min(s.chunk_rows, band.rows - done);
        const RowsRead got = read_rows_at(s.in, s.geometry, band.first + done, band.pixels.data(), n);
        sum_rows(band, s, band.pixels.data(), band.first + done, got.rows);
        band.read.rows = done + got.rows;
        if (got.end != ReadEnd::complete) {
            end_band_read(band, done + got.rows, got.end, got.error);
            return;
        }
        done += n;
    }
}

enum class PassEnd : uint8_t { complete, escape, short_data, read_failed, thrown };

// The in-order stage and the thumbnail row it is completing.
struct PassJoin {
    const PassShape* shape = nullptr;
    OutputBuffer* out = nullptr;
    ProgressScale* progress = nullptr;
    std::vector<uint32_t> totals;  // 3 per box of the current thumbnail row
    PassEnd end = PassEnd::complete;
    int error = 0;
    std::optional<RunEnd> thrown;  // a failed write of the output
    std::vector<uint8_t>* held = nullptr;  // where the pixels go instead of out, when set
};

void emit_row(PassJoin& join) {
    const auto d = static_cast<uint32_t>(join.shape->divisor);
    for (uint32_t& sum : join.totals) {
        const auto value = static_cast<uint8_t>(std::min<uint32_t>(sum / d, 255));
        if (join.held != nullptr) {
            join.held->push_back(value);
        } else {
            put_byte(*join.out, value);
        }
        sum = 0;
    }
}

// False once the pass has ended.
bool join_rows(PassJoin& join, const ThumbBand& band) {
    const PassShape& s = *join.shape;
    const int32_t first_box_row = band.first / s.divisor;
    const std::size_t boxes = join.totals.size();
    try {
        for (int32_t i = 0; i < band.rows; ++i) {
            const int32_t y = band.first + i;
            if (escape_requested()) {
                join.end = PassEnd::escape;
                return false;
            }
            if (i >= band.read.rows) {
                join.end = band.read.end == ReadEnd::failed ? PassEnd::read_failed : PassEnd::short_data;
                join.error = band.read.error;
                return false;
            }
            const int32_t box_row = y / s.divisor;
            const bool closes_row = y % s.divisor == s.divisor - 1;
            if (box_row < s.thumb_height && (closes_row || i == band.rows - 1)) {
                const uint32_t* sums = band.box_sums.data() + static_cast<std::size_t>(box_row - first_box_row) * boxes;
                for (std::size_t k = 0; k < boxes; ++k) join.totals[k] += sums[k];
                if (closes_row) emit_row(join);
            }
            progress_thumbnail_row(*join.progress, y);
        }
    } catch (const RunEnd& end) {
        join.end = PassEnd::thrown;
        join.thrown = end;
        return false;
    }
    return true;
}

// What the pass's stages share, on one thread or on many. The stages below
// are its one form: the loop calls them in turn, the pipeline's stages
// around them.
struct BandRun {
    const PassShape* shape = nullptr;
    PassJoin* join = nullptr;
    int32_t next = 0;
    std::atomic<bool> ended{false};
};

// The next band into `band`; false once every band is out or the join has
// ended the pass.
bool hand_out(BandRun& run, ThumbBand& band) {
    if (run.next >= run.shape->band_count || run.ended.load(std::memory_order_relaxed)) return false;
    assign_band(band, *run.shape, run.next++);
    return true;
}

void sum(const BandRun& run, ThumbBand& band) {
    if (!run.ended.load(std::memory_order_relaxed)) sum_band(band, *run.shape);
}

void join(BandRun& run, const ThumbBand& band) {
    if (!run.ended.load(std::memory_order_relaxed) && !join_rows(*run.join, band)) {
        run.ended.store(true, std::memory_order_relaxed);
    }
}

// On the calling thread alone.
void run_in_turn(const PassShape& s, PassJoin& pass, ThumbBand& band) {
    BandRun run;
    run.shape = &s;
    run.join = &pass;
    while (hand_out(run, band)) {
        sum(run, band);
        join(run, band);
    }
}

// As in the scan's pipeline, the pipeline's own lock orders every handoff.

// After the hand-out: sum, join.
constexpr std::size_t thumbnail_stages = 2;

struct PipelineRun {
    BandRun bands;
    std::vector<std::unique_ptr<ThumbBand>>* records = nullptr;
};

ThumbBand* hand_out_band(PipelineRun& run) {
    // A token is free, so the band before by as many as there are records
    // has been joined: bands pass the join in order. Its record is free.
    ThumbBand* band = (*run.records)[static_cast<std::size_t>(run.bands.next) % run.records->size()].get();
    return hand_out(run.bands, *band) ? band : nullptr;
}

void run_pipeline(const PassShape& s, PassJoin& pass, std::vector<std::unique_ptr<ThumbBand>>& bands,
                  PipelineRoom& room, WorkerPool& pool) {
    PipelineRun run;
    run.bands.shape = &s;
    run.bands.join = &pass;
    run.records = &bands;
    using enum StageOrder;
    const std::array stages{
        PipelineStage{side_by_side, [&run](void* band) { sum(run.bands, *static_cast<ThumbBand*>(band)); }},
        PipelineStage{in_order, [&run](void* band) { join(run.bands, *static_cast<ThumbBand*>(band)); }},
    };
    static_assert(stages.size() == thumbnail_stages);
    run_ordered_pipeline(pool, room, [&run]() -> void* { return hand_out_band(run); }, stages);
}

// The end of the run where the join stopped, on the calling thread.
void end_pass(PassJoin& join, int16_t scale_bands) {
    switch (join.end) {
        case PassEnd::complete:
            return;
        case PassEnd::escape:
            print_repeated(' ', scale_bands);
            std::fputs("\r", stdout);
            abort_run();
        case PassEnd::short_data:
            fatal_error(msg::image_data_short);
        case PassEnd::read_failed:
            errno = join.error;
            disk_error();
        case PassEnd::thrown:
            throw *join.thrown;
    }
}

}  // namespace

ThumbnailBands thumbnail_bands(const ImageGeometry& geometry, int16_t divisor, int threads) {
    const int64_t d = divisor;
    const int64_t height = geometry.height;
    const int64_t row_bytes = 3 * int64_t{geometry.width};
    ThumbnailBands bands;
    if (threads <= 1 || row_bytes * height < 2 * min_band_bytes) {
        // Whole thumbnail rows, a chunk of the file or one thumbnail row a band.
        const int64_t chunk_rows = std::clamp<int64_t>(chunk_bytes / row_bytes, 1, height);
        bands.chunk_rows = static_cast<int32_t>(chunk_rows);
        bands.unit_rows = static_cast<int32_t>(std::min(height, d * std::max<int64_t>(1, chunk_rows / d)));
        return bands;
    }
    bands.chunk_rows = static_cast<int32_t>(std::clamp<int64_t>(chunk_bytes_in_flight / row_bytes, 1, height));
    const int64_t least_rows = (min_band_bytes + row_bytes - 1) / row_bytes;
    const int64_t rows = std::max((height + bands_per_thread * threads - 1) / (bands_per_thread * threads), least_rows);
    if (rows >= d) {
        bands.unit_rows = static_cast<int32_t>(std::min(height, d * (rows / d)));
    } else {
        bands.unit_rows = static_cast<int32_t>(d);
        bands.parts = static_cast<int32_t>((d + rows - 1) / rows);
    }
    const int64_t units = (height + bands.unit_rows - 1) / bands.unit_rows;
    bands.in_flight = static_cast<int32_t>(std::min<int64_t>(threads + spare_bands, units * bands.parts));
    return bands;
}

std::size_t thumbnail_memory(const ImageGeometry& geometry, int16_t divisor) {
    const PassShape s = pass_shape(nullptr, geometry, divisor, thumbnail_bands(geometry, divisor, 1));
    const std::size_t boxes = 3 * static_cast<std::size_t>(s.thumb_width);
    return static_cast<std::size_t>(s.chunk_rows) * s.row_bytes + s.summed_bytes * sizeof(uint16_t) +
           (static_cast<std::size_t>(s.box_rows) + 1) * boxes * sizeof(uint32_t);
}

void make_thumbnail(OutputBuffer& out, std::FILE* in, const ImageGeometry& geometry, int16_t divisor,
                    ProgressScale& progress, WorkerPool& pool) {
    make_thumbnail(out, in, geometry, divisor, progress, &pool, thumbnail_bands(geometry, divisor, pool.threads()));
}

void make_thumbnail(OutputBuffer& out, std::FILE* in, const ImageGeometry& geometry, int16_t divisor,
                    ProgressScale& progress, WorkerPool* pool, const ThumbnailBands& cut) {
    const PassShape s = pass_shape(in, geometry, divisor, cut);
    std::vector<std::unique_ptr<ThumbBand>> bands;
    bands.push_back(make_band(s));
    if (bands.front() == nullptr) fatal_error(msg::thumbnail_no_memory);

    std::printf(msg::thumbnail_size, s.thumb_width, static_cast<int>(s.thumb_height));
    std::fputs(msg::make_thumbnail, stdout);
    const auto scale_bands = static_cast<int16_t>((geometry.height + 15) >> 4);
    progress_begin(progress, scale_bands);

    PassJoin join;
    join.shape = &s;
    join.out = &out;
    join.progress = &progress;
    if (!obtain_zeroed(join.totals, 3 * static_cast<std::size_t>(s.thumb_width))) {
        bands.clear();
        fatal_error(msg::thumbnail_no_memory);
    }
    // The bands beyond the first are for speed: those the memory refuses
    // are left out.
    const int32_t wanted = pool != nullptr && pool->threads() > 1 ? std::min(cut.in_flight, s.band_count) : 1;
    while (static_cast<int32_t>(bands.size()) < wanted) {
        std::unique_ptr<ThumbBand> band = make_band(s);
        if (band == nullptr) break;
        bands.push_back(std::move(band));
    }
    PipelineRoom room;
    if (bands.size() > 1) {
        try {
            room = PipelineRoom(bands.size(), thumbnail_stages);
        } catch (const std::bad_alloc&) {
            bands.resize(1);
        }
    }
    if (bands.size() > 1) {
        run_pipeline(s, join, bands, room, *pool);
    } else {
        run_in_turn(s, join, *bands.front());
    }
    bands.clear();
    end_pass(join, scale_bands);
    progress_thumbnail_end(progress);
}

struct ThumbnailRider::State {
    PassShape shape;
    std::vector<std::unique_ptr<ThumbBand>> records;
    PassJoin join;
    std::vector<uint8_t> pixels;
    ProgressScale* progress = nullptr;
    int16_t scale_bands = 0;
    std::function<void()> before_scan;
};

ThumbnailRider::ThumbnailRider(std::unique_ptr<State> state) : state_(std::move(state)) {}

ThumbnailRider::~ThumbnailRider() = default;

std::unique_ptr<ThumbnailRider> ThumbnailRider::make(const ImageGeometry& geometry, int16_t divisor,
                                                     ProgressScale& progress, std::size_t records,
                                                     int32_t band_rows) {
    std::unique_ptr<State> state(new (std::nothrow) State);
    if (state == nullptr) return nullptr;
    ThumbnailBands cut;
    cut.unit_rows = band_rows;
    cut.in_flight = static_cast<int32_t>(records);
    state->shape = pass_shape(nullptr, geometry, divisor, cut);
    const PassShape& s = state->shape;
    try {
        state->records.reserve(records);
        for (std::size_t r = 0; r < records; ++r) {
            state->records.push_back(make_band(s, false));
            if (state->records.back() == nullptr) return nullptr;
        }
        state->pixels.reserve(3 * static_cast<std::size_t>(s.thumb_width) * static_cast<std::size_t>(s.thumb_height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!obtain_zeroed(state->join.totals, 3 * static_cast<std::size_t>(s.thumb_width))) return nullptr;
    state->join.shape = &state->shape;
    state->join.progress = &progress;
    state->join.held = &state->pixels;
    state->progress = &progress;
    state->scale_bands = static_cast<int16_t>((geometry.height + 15) >> 4);
    return std::unique_ptr<ThumbnailRider>(new (std::nothrow) ThumbnailRider(std::move(state)));
}

void ThumbnailRider::begin(std::function<void()> before_scan) {
    State& st = *state_;
    st.before_scan = std::move(before_scan);
    std::printf(msg::thumbnail_size, st.shape.thumb_width, static_cast<int>(st.shape.thumb_height));
    std::fputs(msg::make_thumbnail, stdout);
    progress_begin(*st.progress, st.scale_bands);
}

void ThumbnailRider::take_rows(std::size_t record, const Band& band) {
    const PassShape& s = state_->shape;
    ThumbBand& sums = *state_->records[record];
    // Within the room made for them: zeroed the first time, and left zeroed by every band.
    sums.column_sums.resize(s.summed_bytes);
    sums.first = band.first_pixel_row;
    sums.rows = band.pixel_rows;
    sums.read = RowsRead{band.pixel_rows, ReadEnd::complete, 0};
    sum_rows(sums, s, band.pixels.data(), sums.first, band.rows_read);
    if (band.rows_read < band.pixel_rows) {
        end_band_read(sums, band.rows_read, band.stop == ReadStop::read_failed ? ReadEnd::failed : ReadEnd::short_data,
                      band.stop_error);
    }
}

RiderStep ThumbnailRider::join_rows(std::size_t record) {
    const ThumbBand& sums = *state_->records[record];
    if (!zr::join_rows(state_->join, sums)) return RiderStep::ended;
    return sums.first + sums.rows == state_->shape.geometry.height ? RiderStep::done : RiderStep::more;
}

void ThumbnailRider::finish() {
    progress_thumbnail_end(*state_->progress);
    if (state_->before_scan) state_->before_scan();
}

void ThumbnailRider::end_run() {
    end_pass(state_->join, state_->scale_bands);
    throw RunEnd{};  // not reached: the pass has ended the run
}

const std::vector<uint8_t>& ThumbnailRider::pixels() const { return state_->pixels; }

}  // namespace zr

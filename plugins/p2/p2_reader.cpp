// Composition of the blocks on the canvas: clipped to it, transparent key
// pixels left out, later blocks over earlier ones.
#include "p2/p2_reader.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "common/input_file.h"
#include "p2/p2_blocks.h"
#include "p2/p2_layout.h"

namespace zr {

namespace {

using p2::Block;
using p2::Layout;

// Paints a block row into its canvas row.
void paint(const Block& block, std::span<const uint32_t> pixels, const p2::WidenTable& widen, int32_t canvas_width,
           uint8_t* canvas_row) {
    // Columns left of the canvas are cut: a 20 wide block at x -5 paints its columns 5 to 19. At x
    // -30, from is 30 and to is 20, so the loop does not run.
    const int32_t from = std::max(0, -block.x);
    const int32_t to = std::min(block.width, canvas_width - block.x);
    for (int32_t bx = from; bx < to; ++bx) {
        const uint32_t v = pixels[static_cast<std::size_t>(bx)];
        // The packed value is compared before widening. A skipped pixel keeps what the row already
        // holds, black or an earlier block's colour.
        if (block.transparent && v == block.key) continue;
        widen.rgb(v, canvas_row + 3 * static_cast<std::size_t>(block.x + bx));
    }
}

// The rows of a block that can show: those above the canvas' bottom.
int32_t rows_to_decode(const Block& block, int32_t canvas_height) {
    // Rows above the canvas are counted in, since coded rows depend on the ones before them; the
    // row() methods drop them. For a canvas 100 high, a 50 high block at y -10 gives 110, clamped
    // to 50.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{canvas_height} - block.y, 0, block.height));
}

// One block, each of its rows delivered as soon as it is decoded.
class StreamedRows final : public p2::BlockRows {
public:
    // black_ is copied from row_ while that is still all zero, which relies on row_ being declared
    // before it.
    StreamedRows(const Block& block, const Layout& layout, RowSink& sink)
        : block_(block), layout_(layout), widen_(layout.depth), sink_(sink),
          row_(static_cast<std::size_t>(layout.width) * 3, 0), black_(row_) {}

    // Rows must come in rising order of y, because the sink is handed each canvas row once, from
    // the top down.
    PlugResult row(int32_t y, std::span<const uint32_t> pixels) override {
        const int32_t canvas_y = block_.y + y;
        if (canvas_y < 0) return {};
        if (PlugResult r = black_rows_until(canvas_y); !r.ok()) return r;
        // Starts from black again, or the previous row's pixels would show through wherever the
        // key or the block's edges leave a gap.
        std::copy(black_.begin(), black_.end(), row_.begin());
        paint(block_, pixels, widen_, layout_.width, row_.data());
        ++next_;
        return sink_.put_rows(canvas_y, 1, row_);
    }

    // The black rows before canvas row `end` that no block row covers.
    PlugResult black_rows_until(int32_t end) {
        // Does nothing when end is not past next_, as for a block row that directly follows the
        // last one.
        for (; next_ < end; ++next_) {
            if (PlugResult r = sink_.put_rows(next_, 1, black_); !r.ok()) return r;
        }
        return {};
    }

private:
    const Block& block_;
    const Layout& layout_;
    p2::WidenTable widen_;
    RowSink& sink_;
    std::vector<uint8_t> row_;
    const std::vector<uint8_t> black_;
    int32_t next_ = 0;  // the next canvas row to deliver
};

// Block rows painted on the whole canvas.
class CanvasRows final : public p2::BlockRows {
public:
    CanvasRows(const Block& block, const Layout& layout, std::vector<uint8_t>& canvas)
        : block_(block), layout_(layout), widen_(layout.depth), canvas_(canvas) {}

    PlugResult row(int32_t y, std::span<const uint32_t> pixels) override {
        const int32_t canvas_y = block_.y + y;
        if (canvas_y < 0) return {};
        const std::size_t stride = static_cast<std::size_t>(layout_.width) * 3;
        // In range because rows_to_decode stops at the canvas' bottom and negative rows have
        // returned above.
        paint(block_, pixels, widen_, layout_.width, canvas_.data() + stride * static_cast<std::size_t>(canvas_y));
        return {};
    }

private:
    const Block& block_;
    const Layout& layout_;
    p2::WidenTable widen_;
    std::vector<uint8_t>& canvas_;
};

PlugResult compose(ByteStream& in, uint64_t file_size, const Layout& layout, RowSink& sink) {
    const uint64_t pixels = static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.height);
    // Tested before the allocation, whose size comes from dimensions the file declares. A canvas
    // of 8192 x 8192 is exactly at the limit and passes.
    if (pixels > p2_canvas_pixel_limit) {
        return plug_fail(PlugError::too_large_canvas, std::to_string(layout.blocks) + " blocks, " +
                                                          std::to_string(layout.width) + " x " +
                                                          std::to_string(layout.height));
    }
    std::vector<uint8_t> canvas(pixels * 3, 0);
    Layout again;
    // The second walk fills its own layout; the visitor uses the finished one from the first, as
    // the canvas must have its full size before any block is painted.
    const PlugResult painted = p2::walk_layout(in, file_size, again, [&](const Block& block) {
        CanvasRows rows(block, layout, canvas);
        return p2::decode_block(in, block, layout.depth, rows_to_decode(block, layout.height), rows);
    });
    if (!painted.ok()) return painted;
    // The sink is begun only after every block has decoded, so a damaged block fails before any
    // output. stream() begins first and can fail with rows already delivered.
    if (PlugResult r = sink.begin(layout.width, layout.height); !r.ok()) return r;
    return sink.put_rows(0, layout.height, canvas);
}

PlugResult stream(ByteStream& in, uint64_t file_size, const Layout& layout, RowSink& sink) {
    if (PlugResult r = sink.begin(layout.width, layout.height); !r.ok()) return r;
    Layout again;
    return p2::walk_layout(in, file_size, again, [&](const Block& block) {
        // Each StreamedRows starts at canvas row 0, so this works only for a layout of one block.
        StreamedRows rows(block, layout, sink);
        if (PlugResult r = p2::decode_block(in, block, layout.depth, rows_to_decode(block, layout.height), rows);
            !r.ok()) {
            return r;
        }
        // Fills the canvas below the block, or all of it if every block row lay above the top.
        return rows.black_rows_until(layout.height);
    });
}

}  // namespace

PlugResult convert_p2(ByteInput& input, RowSink& sink) {
    ByteStream in(input);
    // With an unknown size the comparisons against the file's length cannot trip, and a cut file
    // shows up as a failed read instead.
    const uint64_t file_size = input.size().value_or(std::numeric_limits<uint64_t>::max());
    Layout layout;
    // The first walk has no visitor: it checks the block list and measures the canvas, and success
    // means at least one picture block.
    if (PlugResult r = p2::walk_layout(in, file_size, layout, nullptr); !r.ok()) return r;
    return layout.blocks == 1 ? stream(in, file_size, layout, sink) : compose(in, file_size, layout, sink);
}

PlugResult convert_p2_file(const std::string& path, RowSink& sink) {
    FileInput input(path);
    if (!input.is_open()) return open_input_failure(path, errno);
    return convert_p2(input, sink);
}

}  // namespace zr

// Decoding speed of P2DEC's reader on P2SS pictures coded by the test
// writer: a photograph at its own size, and the same pixels tiled to
// 4000 x 3000. Each is first decoded and checked against its source (a
// round trip through the writer), then decoded again and again for about a
// second; the best pass gives the megapixels a second.
//   zr_p2_speed_bench PHOTO.rgb WIDTH HEIGHT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/byte_input.h"
#include "p2/p2_reader.h"
#include "p2_fixtures.h"
#include "support.h"

namespace {

using zr::test::Bytes;

// Keeps the rows only to compare them with the source.
class RowsSink final : public zr::RowSink {
public:
    explicit RowsSink(bool keep) : keep_(keep) {}
    zr::PlugResult begin(int32_t w, int32_t h) override {
        width_ = w;
        if (keep_) rgb.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 0);
        return {};
    }
    zr::PlugResult put_rows(int32_t first, int32_t count, std::span<const uint8_t> row) override {
        if (keep_) std::copy(row.begin(), row.end(), rgb.begin() + static_cast<std::ptrdiff_t>(first) * width_ * 3);
        rows += count;
        return {};
    }
    Bytes rgb;
    int64_t rows = 0;

private:
    bool keep_;
    int32_t width_ = 0;
};

Bytes tiled(const Bytes& rgb, int32_t w, int32_t h, int32_t tw, int32_t th) {
    Bytes out;
    out.reserve(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 3);
    for (int32_t y = 0; y < th; ++y) {
        for (int32_t x = 0; x < tw; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y % h) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x % w)) * 3;
            out.insert(out.end(), rgb.begin() + static_cast<std::ptrdiff_t>(at), rgb.begin() + static_cast<std::ptrdiff_t>(at + 3));
        }
    }
    return out;
}

bool measure(const char* what, const Bytes& rgb, int32_t w, int32_t h) {
    const std::vector<uint32_t> packed = zr::test::p2_pack(24, rgb);
    const Bytes file = zr::test::make_p2(
        24, w, h, {zr::test::P2Block{"P2SS", w, h, 0, 0, false, 0, zr::test::p2_arithmetic_data(24, w, h, packed)}});
    {
        zr::MemoryInput input(file);
        RowsSink sink(true);
        const zr::PlugResult r = zr::convert_p2(input, sink);
        if (!r.ok() || sink.rgb != rgb) {
            std::printf("%s: the decoded picture is not the source (%s)\n", what, r.detail.c_str());
            return false;
        }
    }
    double best = 1e30;
    double spent = 0;
    int passes = 0;
    while (spent < 1.0 || passes < 3) {
        zr::MemoryInput input(file);
        RowsSink sink(false);
        const auto start = std::chrono::steady_clock::now();
        const zr::PlugResult r = zr::convert_p2(input, sink);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok()) return false;
        best = std::min(best, seconds);
        spent += seconds;
        ++passes;
    }
    const double megapixels = static_cast<double>(w) * h / 1e6;
    std::printf("%s: %d x %d, %zu bytes, best of %d passes %.4f s, %.1f MP/s\n", what, w, h, file.size(), passes, best,
                megapixels / best);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PHOTO.rgb WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const Bytes rgb = zr::test::read_file(argv[1]);
    const auto w = static_cast<int32_t>(std::atoi(argv[2]));
    const auto h = static_cast<int32_t>(std::atoi(argv[3]));
    if (w < 1 || h < 1 || rgb.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3) {
        std::fprintf(stderr, "%s does not hold %s x %s pixels\n", argv[1], argv[2], argv[3]);
        return 2;
    }
    const bool ok = measure("photo", rgb, w, h) && measure("tiled", tiled(rgb, w, h, 4000, 3000), 4000, 3000);
    return ok ? 0 : 1;
}

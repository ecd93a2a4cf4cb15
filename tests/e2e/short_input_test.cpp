// Inputs shorter than their geometry end to end: a missing row or a row cut
// short stops the run in the scan or in the thumbnail maker, whichever
// reads it first; bytes after the image are ignored.
#include <gtest/gtest.h>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "scenes.h"

namespace zr::e2e {
namespace {

struct ShortCase {
    std::string label;
    std::string input;  // A.RGB (with an .IPR of the full size) or A.DJP
    Image image;        // the size the geometry gives
    std::size_t kept;   // pixel bytes the file holds
    std::vector<std::string> options;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.label; }

class ShortInput : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortInput, StopsTheRun) {
    TempDir dir;
    const auto& c = GetParam();
    const Bytes pixels(c.image.rgb.begin(), c.image.rgb.begin() + static_cast<std::ptrdiff_t>(c.kept));
    if (c.input == "A.DJP") {
        Bytes file = djp_header(static_cast<uint16_t>(c.image.width), static_cast<uint16_t>(c.image.height));
        file.insert(file.end(), pixels.begin(), pixels.end());
        write_file(dir / c.input, file);
    } else {
        write_file(dir / c.input, pixels);
        write_ipr(dir / "A.IPR", c.image.width, c.image.height);
    }
    const auto before = list_dir(dir.path());
    std::vector<std::string> args = c.options;
    args.push_back(c.input);
    const RunResult r = run_zr(dir, args);
    EXPECT_TRUE(r.out.ends_with(deleted_text + error_line("画像ﾃﾞｰﾀが不足しています"))) << show(r.out);
    EXPECT_EQ(show(r.err), show(bell_text));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(list_dir(dir.path()), before);
    // With a thumbnail its maker meets the shortage first: the scan's scale
    // never appears after the thumbnail's.
    const bool thumbnail = !c.options.empty() && c.options.front() == "-p";
    std::size_t scales = 0;
    for (auto at = r.out.find(scale_begin()); at != std::string::npos; at = r.out.find(scale_begin(), at + 1)) ++scales;
    EXPECT_EQ(r.out.find("Make Thumbnail") != std::string::npos, thumbnail);
    EXPECT_EQ(scales, 1u);
}

const Image tall = gradient(8, 40);
const Image wide = shapes(320, 20);

INSTANTIATE_TEST_SUITE_P(
    Cuts, ShortInput,
    ::testing::Values(
        // Half the rows: the second band finds rows 20 to 31 missing.
        ShortCase{"ScanRowsMissing", "A.RGB", tall, 20 * 8 * 3, {}},
        ShortCase{"ScanPartialRow", "A.RGB", tall, 39 * 8 * 3 + 5, {}},
        // The file ends inside the first band.
        ShortCase{"ScanFirstBand", "A.RGB", tall, 3 * 8 * 3, {}},
        ShortCase{"ScanDjp", "A.DJP", tall, 30 * 8 * 3, {}},
        ShortCase{"ThumbnailRowsMissing", "A.RGB", wide, 13 * 320 * 3, {"-p"}},
        ShortCase{"ThumbnailPartialRow", "A.RGB", wide, 13 * 320 * 3 + 7, {"-p"}}),
    [](const auto& info) { return info.param.label; });

TEST(LongInput, BytesAfterTheImageAreIgnored) {
    const Image img = shapes(40, 40);
    Bytes exact;
    for (const bool extra : {false, true}) {
        TempDir dir;
        Bytes file = img.rgb;
        if (extra) file.insert(file.end(), 40 * 3 + 40, 0xFF);  // a row and a bit more
        write_file(dir / "A.RGB", file);
        write_ipr(dir / "A.IPR", 40, 40);
        const RunResult r = run_zr(dir, {"-2", "-p", "A"});
        ASSERT_EQ(r.exit_code, 0) << show(r.out);
        if (extra) {
            EXPECT_EQ(read_file(dir / "A.JPG"), exact);
        } else {
            exact = read_file(dir / "A.JPG");
        }
    }
}

}  // namespace
}  // namespace zr::e2e

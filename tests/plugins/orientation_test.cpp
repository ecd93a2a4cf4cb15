// The orientation of real files against a real renderer: the TIFFs
// ImageMagick wrote for orientations 1 to 8 and PNGs of the same stored
// picture with an eXIf orientation, each read by its converter's reader
// and compared with the picture ImageMagick shows (-auto-orient; see
// fixtures/orientation/make.sh); and the Exif data those orientations come in.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "common/exif_orientation.h"
#include "png/png_reader.h"
#include "png_fixtures.h"
#include "support.h"
#include "tif/tiff_reader.h"

namespace zr::test {
namespace {

const std::filesystem::path fixtures = ORIENTATION_FIXTURE_DIR;

// A binary PPM of maxval 255 as ImageMagick writes it.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    Bytes rgb;
};

Picture read_ppm(const std::filesystem::path& path) {
    const Bytes file = read_file(path);
    std::istringstream header(std::string(file.begin(), file.end()));
    std::string magic;
    int maxval = 0;
    Picture p;
    header >> magic >> p.width >> p.height >> maxval;
    header.get();  // the one blank before the samples
    const auto start = static_cast<std::size_t>(header.tellg());
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(maxval, 255);
    p.rgb.assign(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
    EXPECT_EQ(p.rgb.size(), static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
    return p;
}

// A fixture's name: `stem`, the orientation and `extension`.
std::filesystem::path fixture(std::string stem, int orientation, const char* extension) {
    stem += std::to_string(orientation);
    stem += extension;
    return fixtures / stem;
}

Picture seen_picture(int orientation) { return read_ppm(fixture("seen", orientation, ".ppm")); }

void expect_seen(const MemorySink& sink, const Picture& seen) {
    ASSERT_TRUE(sink.all_rows());
    ASSERT_EQ(sink.width, seen.width);
    ASSERT_EQ(sink.height, seen.height);
    const auto [got, want] = std::mismatch(sink.rgb.begin(), sink.rgb.end(), seen.rgb.begin());
    if (got == sink.rgb.end()) return;
    const auto at = static_cast<std::size_t>(got - sink.rgb.begin()) / 3;
    ADD_FAILURE() << "first difference at " << at % static_cast<std::size_t>(seen.width) << ","
                  << at / static_cast<std::size_t>(seen.width);
}

TEST(ExifOrientation, FirstDirectoryTag274) {
    const ExifEntry other{0x010F, 2, 4, 0};  // Make
    Bytes cut = exif_data(false, {other, {274, 3, 1, 5}});
    cut.resize(cut.size() - 10);  // the orientation entry is cut short
    Bytes not_tiff = exif_data(false, {{274, 3, 1, 7}});
    not_tiff[2] = 43;
    Bytes beyond = exif_data(false, {{274, 3, 1, 6}});
    beyond[4] = 200;  // the first directory's offset
    struct Case {
        const char* what;
        Bytes data;
        uint16_t orientation;
    };
    const std::vector<Case> cases = {
        {"big_endian", exif_data(true, {other, {274, 3, 1, 6}}), 6},
        {"little_endian", exif_data(false, {{274, 3, 1, 8}, other}), 8},
        {"directory_further_on", exif_data(false, {{274, 3, 1, 3}}, 40), 3},
        {"no_orientation", exif_data(true, {other}), 1},
        {"out_of_range", exif_data(true, {{274, 3, 1, 9}}), 1},
        {"zero", exif_data(true, {{274, 3, 1, 0}}), 1},
        {"not_a_short", exif_data(true, {{274, 4, 1, 6}}), 1},
        {"entry_cut_short", cut, 1},
        {"directory_beyond_the_data", beyond, 1},
        {"not_tiff", not_tiff, 1},
        {"empty", Bytes{}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exif_orientation(c.data), c.orientation) << c.what;
    }
}

// A PNG of the stored picture with `exif` in an eXIf chunk before the image
// data; plain or interlaced.
Bytes png_with_exif(const Bytes& exif, bool interlaced) {
    const Picture stored = read_ppm(fixtures / "stored.ppm");
    PngLayout layout;
    layout.interlaced = interlaced;
    const std::vector<uint16_t> samples(stored.rgb.begin(), stored.rgb.end());
    const Bytes png = make_png(layout, static_cast<uint32_t>(stored.width), static_cast<uint32_t>(stored.height), samples);
    return with_chunk_after_header(png, png_chunk("eXIf", exif));
}

class SeenAsRendered : public testing::TestWithParam<int> {};

TEST_P(SeenAsRendered, Tiff) {
    const int orientation = GetParam();
    MemorySink sink;
    const PlugResult r = convert_tiff_file(fixture("o", orientation, ".tif").string(), sink);
    ASSERT_TRUE(r.ok()) << r.detail;
    expect_seen(sink, seen_picture(orientation));
}

TEST_P(SeenAsRendered, PngWithExif) {
    const auto orientation = static_cast<uint16_t>(GetParam());
    // Both byte orders, and another tag before the orientation.
    const ExifEntry make{0x010F, 2, 4, 0};
    const std::vector<std::pair<const char*, Bytes>> exifs = {
        {"big_endian", exif_data(true, {{274, 3, 1, orientation}})},
        {"little_endian_after_another_tag", exif_data(false, {make, {274, 3, 1, orientation}})},
    };
    for (const auto& [what, exif] : exifs) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(what) + (interlaced ? ", interlaced" : ""));
            TempDir dir;
            write_file(dir / "a.png", png_with_exif(exif, interlaced));
            MemorySink sink;
            const PlugResult r = convert_png_file((dir / "a.png").string(), sink);
            ASSERT_TRUE(r.ok()) << r.detail;
            expect_seen(sink, seen_picture(orientation));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, SeenAsRendered, testing::Range(1, 9),
                         [](const auto& info) { return "orientation_" + std::to_string(info.param); });

}  // namespace
}  // namespace zr::test

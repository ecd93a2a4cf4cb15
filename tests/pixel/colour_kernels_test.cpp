// The colour and averaging kernels against the per-pixel conversion and the
// builders' averages, on every SIMD target: all 2^24 colours, other weights,
// row lengths with partial vectors, and averages of sums that wrap.
#include "pixel/colour_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pixel/colour.h"
#include "pixel/mcu_builder.h"
#include "support/random.h"
#include "support/simd_targets.h"

namespace zr {
namespace {

class ColourKernels : public test::PerSimdTarget {};

// Converts n pixels with both kernels and compares with convert_ycc and
// convert_grey under the same weights.
::testing::AssertionResult kernels_match_plain(const std::vector<uint8_t>& rgb, std::size_t n,
                                               const ColourWeights& w) {
    std::vector<int16_t> y(n), cb(n), cr(n), grey(n);
    convert_ycc_pixels(rgb.data(), n, w, y.data(), cb.data(), cr.data());
    convert_grey_pixels(rgb.data(), n, w, grey.data());
    for (std::size_t i = 0; i < n; ++i) {
        const Ycc c = convert_ycc(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], w);
        const int16_t g = convert_grey(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], w);
        if (y[i] != c.y || cb[i] != c.cb || cr[i] != c.cr || grey[i] != g) {
            return ::testing::AssertionFailure()
                   << "pixel " << int{rgb[3 * i]} << "," << int{rgb[3 * i + 1]} << "," << int{rgb[3 * i + 2]}
                   << ": kernel " << y[i] << " " << cb[i] << " " << cr[i] << " grey " << grey[i] << ", plain "
                   << c.y << " " << c.cb << " " << c.cr << " grey " << g;
        }
    }
    return ::testing::AssertionSuccess();
}

// All 2^24 colours in four parts by their red byte, so that the parts run
// apart (the plain forms are slow in sanitizer builds).
class EveryColour : public test::PerSimdTargetAndPart {};

constexpr int colour_parts = 4;

TEST_P(EveryColour, EqualsThePerPixelConversion) {
    const ColourWeights w = make_colour_weights();
    constexpr uint32_t part_colours = (1u << 24) / colour_parts;
    const uint32_t first = static_cast<uint32_t>(part()) * part_colours;
    const uint32_t end = first + part_colours;
    constexpr uint32_t chunk = 4093;  // a multiple of no vector width: every call ends in a partial one
    std::vector<uint8_t> rgb(3 * chunk);
    for (uint32_t base = first; base < end; base += chunk) {
        const uint32_t n = std::min(chunk, end - base);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v = base + i;
            rgb[3 * i] = static_cast<uint8_t>(v >> 16);
            rgb[3 * i + 1] = static_cast<uint8_t>(v >> 8);
            rgb[3 * i + 2] = static_cast<uint8_t>(v);
        }
        ASSERT_TRUE(kernels_match_plain(rgb, n, w));
    }
}

// Weights of either sign and at the ends of the range, so that products tie
// and luminance terms go negative.
TEST_P(ColourKernels, OtherWeightsEqualThePlainForms) {
    test::Random rng(77);
    const int16_t extremes[] = {0, 1, -1, 2, -2, 16384, -16384, 32767, -32767, 12288, -20480};
    std::vector<uint8_t> rgb(3 * 1000);
    for (int trial = 0; trial < 300; ++trial) {
        const auto pick = [&] {
            return trial % 2 == 0 ? extremes[rng() % std::size(extremes)]
                                  : static_cast<int16_t>(static_cast<int>(rng() % 65535) - 32767);
        };
        const ColourWeights w{pick(), pick(), pick(), pick(), pick()};
        for (auto& byte : rgb) byte = static_cast<uint8_t>(rng());
        ASSERT_TRUE(kernels_match_plain(rgb, 1000, w))
            << "weights " << w.r << " " << w.g << " " << w.b << " " << w.cb << " " << w.cr;
    }
}

// Rows of every short length, at odd addresses: the results equal the plain
// forms and nothing past the row is written.
TEST_P(ColourKernels, ShortRowsWriteExactlyTheirSamples) {
    const ColourWeights w = make_colour_weights();
    test::Random rng(5);
    constexpr int16_t guard = 0x5A5A;
    for (std::size_t n = 0; n <= 80; ++n) {
        std::vector<uint8_t> rgb(3 * n + 1);
        for (auto& byte : rgb) byte = static_cast<uint8_t>(rng());
        const uint8_t* pixels = rgb.data() + 1;
        std::vector<int16_t> y(n + 2, guard), cb(n + 2, guard), cr(n + 2, guard), grey(n + 2, guard);
        convert_ycc_pixels(pixels, n, w, y.data() + 1, cb.data() + 1, cr.data() + 1);
        convert_grey_pixels(pixels, n, w, grey.data() + 1);
        for (const auto* row : {&y, &cb, &cr, &grey}) {
            EXPECT_EQ(row->front(), guard) << n;
            EXPECT_EQ(row->back(), guard) << n;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Ycc c = convert_ycc(pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2], w);
            ASSERT_EQ(y[i + 1], c.y) << n << " " << i;
            ASSERT_EQ(cb[i + 1], c.cb) << n << " " << i;
            ASSERT_EQ(cr[i + 1], c.cr) << n << " " << i;
            ASSERT_EQ(grey[i + 1], c.y) << n << " " << i;
        }
    }
}

// Any 16-bit samples, so that pair and group sums wrap, and lengths with
// partial vectors; the builders' own averages are the plain forms.
TEST_P(ColourKernels, AveragesEqualTheBuildersOnAnySamples) {
    test::Random rng(11);
    const auto sample = [&]() -> int16_t {
        switch (rng() % 4) {
            case 0: return static_cast<int16_t>(rng());
            case 1: return static_cast<int16_t>(rng() % 2 ? 32767 - rng() % 4 : -32768 + rng() % 4);
            case 2: return static_cast<int16_t>(static_cast<int>(rng() % 4081) - 2040);
            default: return static_cast<int16_t>(static_cast<int>(rng() % 9) - 4);
        }
    };
    constexpr int16_t guard = 0x2B2B;
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t n = trial < 70 ? static_cast<std::size_t>(trial) : 1 + rng() % 600;
        std::vector<int16_t> upper(2 * n), lower(2 * n);
        for (auto& s : upper) s = sample();
        for (auto& s : lower) s = sample();
        std::vector<int16_t> pairs(n + 1, guard), groups(n + 1, guard);
        average_chroma_pairs(upper.data(), n, pairs.data());
        average_chroma_quads(upper.data(), lower.data(), n, groups.data());
        ASSERT_EQ(pairs[n], guard) << n;
        ASSERT_EQ(groups[n], guard) << n;
        for (std::size_t j = 0; j < n; ++j) {
            ASSERT_EQ(pairs[j], pair_average(upper[2 * j], upper[2 * j + 1])) << n << " " << j;
            const int16_t upper_pair = i16(upper[2 * j] + upper[2 * j + 1]);
            const int16_t lower_pair = i16(lower[2 * j] + lower[2 * j + 1]);
            ASSERT_EQ(groups[j], group_average(upper_pair, lower_pair)) << n << " " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, ColourKernels, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);
INSTANTIATE_TEST_SUITE_P(Simd, EveryColour,
                         ::testing::Combine(::testing::ValuesIn(runnable_simd_targets()),
                                            ::testing::Range(0, colour_parts)),
                         test::simd_target_part_test_name);

}  // namespace
}  // namespace zr

// Geometry probes: sidecar forms, .DJP headers, probe order and names.
#include "input/geometry.h"

#include <gtest/gtest.h>

#include <string>

#include "common/djp_header.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

// Gives the header as a string, so a test can append pixels, cut it short or replace its first
// bytes before writing the file.
std::string djp_text(uint16_t width, uint16_t height, uint16_t depth) {
    return test::text_of(djp_header(width, height, depth));
}

TEST(SidecarName, UsesTheLastDotOfThePath) {
    EXPECT_EQ(sidecar_name("IMG\\CAT.RGB", ".FAL"), "IMG\\CAT.FAL");
    // The search for the last dot does not stop at a path separator. The only dot here is in the
    // directory part, so everything from it on, \CAT included, gives way to the new extension.
    EXPECT_EQ(sidecar_name("A.B\\CAT", ".IPR"), "A.IPR");
    EXPECT_EQ(sidecar_name("dir/cat.q0", ".DJP"), "dir/cat.DJP");
}

TEST(ProbeFal, AcceptsOnlyTheExactMagicFollowedByFourIntegers) {
    struct Case {
        const char* content;
        bool ok;
    };
    // Text glued to the magic and words after the fourth number are tolerated; a lower-case magic,
    // a different version text or only three numbers are not.
    const Case cases[] = {
        {"F_ALL(V1.00) 640 480 0 0", true},
        {"F_ALL(V1.00)extra\n 7 9 1 2 trailing words", true},
        {"f_all(v1.00) 640 480 0 0", false},
        {"F_ALL(V1.00) 640 480 0", false},
        {"F_ALL(V1.0) 640 480 0 0", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Each case gets its own directory, so a file left by the case before cannot answer the
        // probe.
        const auto dir = test::TempDir::entered();
        dir.write("cat.fal", c.content);  // found case-insensitively as CAT.FAL
        const auto g = probe_fal("cat.rgb");
        EXPECT_EQ(g.has_value(), c.ok) << c.content;
    }
}

TEST(ProbeIpr, FourIntegersOrTheSecondReading) {
    struct Case {
        const char* content;
        bool ok;
        long width, height;
    };
    const Case cases[] = {
        {"640 480 0 0", true, 640, 480},
        {"  640\n480\t1 2\n", true, 640, 480},
        {"640 480", false, 0, 0},
        {"640", false, 0, 0},
        {"abc", false, 0, 0},
        {"-5 480 0 0", true, -5, 480},  // taken as read; the range test comes later
    };
    for (const auto& c : cases) {
        const auto dir = test::TempDir::entered();
        dir.write("CAT.IPR", c.content);
        const auto g = probe_ipr("CAT.RGB");
        // ASSERT rather than EXPECT, because the fields of g are read next and an empty optional
        // must not get that far.
        ASSERT_EQ(g.has_value(), c.ok) << c.content;
        if (c.ok) {
            EXPECT_EQ(g->width, c.width);
            EXPECT_EQ(g->height, c.height);
        }
    }
}

TEST(ProbeDjp, HeaderChecks) {
    const auto dir = test::TempDir::entered();
    dir.write("A.DJP", djp_text(300, 200, 24) + "pixels");
    dir.write("B.DJP", djp_text(300, 200, 8));
    dir.write("C.DJP", djp_text(300, 200, 24).substr(0, 11));
    // Only the first six bytes differ from a valid header; size and depth stay good, so the
    // refusal can come only from the magic.
    dir.write("D.DJP", "XJ505J" + djp_text(1, 1, 24).substr(6));
    // 40000 does not fit a signed 16-bit field and reads back as 40000 - 65536 = -25536. The probe
    // still returns a geometry, so its callers must expect negative sizes.
    dir.write("E.DJP", djp_text(40000, 10, 24));
    const auto a = probe_djp("A.DJP");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 300);
    EXPECT_EQ(a->height, 200);
    EXPECT_FALSE(probe_djp("B.DJP"));
    EXPECT_FALSE(probe_djp("C.DJP"));
    EXPECT_FALSE(probe_djp("D.DJP"));
    const auto e = probe_djp("E.DJP");
    ASSERT_TRUE(e);
    EXPECT_LT(e->width, 0);  // the 16-bit field is signed
}

// The sidecars are added from lower to higher precedence in one directory, and each different
// width or source shows which file answered.
TEST(ProbeGeometry, OrderFalIprDjp) {
    const auto dir = test::TempDir::entered();
    dir.write("P.IPR", "20 10 0 0");
    dir.write("P.DJP", djp_text(30, 15, 24));
    EXPECT_EQ(probe_geometry("P.RGB").source, GeometrySource::ipr);
    dir.write("P.FAL", "F_ALL(V1.00) 8 8 0 0");
    const auto fal = probe_geometry("P.RGB");
    EXPECT_EQ(fal.source, GeometrySource::fal);
    EXPECT_EQ(fal.width, 8);
    // A .DJP input probes sidecars of its own base name first.
    EXPECT_EQ(probe_geometry("P.DJP").source, GeometrySource::fal);
    EXPECT_EQ(probe_geometry("Q.RGB").source, GeometrySource::none);
}

}  // namespace
}  // namespace zr

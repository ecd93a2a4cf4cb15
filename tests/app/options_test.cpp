// Option validation, effects and echo texts, and the derived file names.
#include "app/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/run.h"
#include "messages.h"

namespace zr {
namespace {

// The effect stays null in rows that expect a refusal, so it may be called only where valid is
// set: calling an empty std::function throws std::bad_function_call.
struct OptionCase {
    const char* arg;
    bool valid;
    std::function<bool(const EncoderSettings&)> effect;
};

// Builds the expected echo from the message's own format, so rewording the message needs no change
// here. The format must take exactly one int; a text over 255 characters would be cut to fit the
// buffer.
std::string sprintf_text(const char* fmt, int value) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

TEST(ApplyOption, ValidatesEveryForm) {
    // Characters after a number are ignored for quality and preview width: -q80x sets 80 and -p1x
    // sets 1. The sampling ratio and the plain flags are strict, so -s12 and -2x are refused
    // rather than read as -s1 and -2. The range ends stand beside the first values outside them: 1
    // and 0, 100 and 101, 255 and 256.
    const OptionCase cases[] = {
        {"-q100", true, [](const EncoderSettings& s) { return s.quality == 100; }},
        {"-Q1", true, [](const EncoderSettings& s) { return s.quality == 1; }},
        {"-q80x", true, [](const EncoderSettings& s) { return s.quality == 80; }},
        {"-q0", false, nullptr},
        {"-q101", false, nullptr},
        {"-q", false, nullptr},
        {"-qx5", false, nullptr},
        {"-q65616", false, nullptr},  // would wrap to 80 in 16 bits
        {"-q99999999999", false, nullptr},
        {"-s1", true, [](const EncoderSettings& s) { return s.sampling_ratio == 1; }},
        {"-S4", true, [](const EncoderSettings& s) { return s.sampling_ratio == 4; }},
        {"-s3", false, nullptr},
        {"-s12", false, nullptr},
        {"-s", false, nullptr},
        {"-2", true, [](const EncoderSettings& s) { return s.two_pass; }},
        {"-2x", false, nullptr},
        {"-r", true, [](const EncoderSettings& s) { return s.restart_markers; }},
        {"-rr", false, nullptr},
        {"-b", true, [](const EncoderSettings& s) { return s.monochrome; }},
        {"-bb", false, nullptr},
        {"-i", true, [](const EncoderSettings& s) { return s.embed_parameters; }},
        {"-ii", false, nullptr},
        {"-c", true, [](const EncoderSettings& s) { return s.use_comment_file && s.comment_file_name.empty(); }},
        {"-cnote.txt", true, [](const EncoderSettings& s) { return s.comment_file_name == "note.txt"; }},
        {"-p", true,
         [](const EncoderSettings& s) { return s.embed_preview && s.preview_width == 50 && !s.preview_width_explicit; }},
        {"-p255", true, [](const EncoderSettings& s) { return s.preview_width == 255 && s.preview_width_explicit; }},
        {"-p1x", true, [](const EncoderSettings& s) { return s.preview_width == 1; }},
        {"-p256", false, nullptr},
        {"-p0", false, nullptr},
        {"-px", false, nullptr},
        {"-p1000", false, nullptr},
        {"-na", true, [](const EncoderSettings& s) { return !s.uppercase_output_name; }},
        {"-NA", true, [](const EncoderSettings& s) { return !s.uppercase_output_name; }},
        {"-n", false, nullptr},
        {"-nb", false, nullptr},
        {"-nax", false, nullptr},
        {"-x", false, nullptr},
        {"-", false, nullptr},
    };
    for (const auto& c : cases) {
        // Fresh settings for each row, so that no effect passes merely because an earlier row left
        // it behind.
        EncoderSettings s;
        const OptionOutcome outcome = apply_option(c.arg, s);
        EXPECT_EQ(outcome.valid, c.valid) << c.arg;
        if (c.valid) {
            EXPECT_TRUE(c.effect(s)) << c.arg;
            EXPECT_FALSE(outcome.echo.empty()) << c.arg;
            EXPECT_EQ(outcome.echo.back(), '\n') << c.arg;
        } else {
            EXPECT_TRUE(outcome.echo.empty()) << c.arg;
        }
    }
}

TEST(ApplyOption, EchoTexts) {
    EncoderSettings s;
    EXPECT_EQ(apply_option("-q80", s).echo, sprintf_text(msg::echo_quality, 80));
    EXPECT_EQ(apply_option("-c", s).echo, std::string(msg::echo_comment) + "\n");
    const std::string named = apply_option("-cnote.txt", s).echo;
    EXPECT_NE(named.find("note.txt"), std::string::npos);
    // From start position 0 rfind can match only at the very beginning, so this checks that the
    // named echo opens with the bare one's text; a match further in does not count.
    EXPECT_EQ(named.rfind(msg::echo_comment, 0), 0u);
}

TEST(ApplyOption, BarePreviewKeepsAnEarlierWidth) {
    EncoderSettings s;
    // The bare -p below must leave this width alone and echo 120; the automatic text is for
    // settings that were given no width. Without the 120 the later checks would mean nothing,
    // hence the ASSERT.
    ASSERT_TRUE(apply_option("-p120", s).valid);
    const OptionOutcome again = apply_option("-p", s);
    EXPECT_EQ(s.preview_width, 120);
    EXPECT_EQ(again.echo, sprintf_text(msg::echo_preview_width, 120));
    EncoderSettings fresh;
    EXPECT_EQ(apply_option("-p", fresh).echo, msg::echo_preview_auto);
}

TEST(ApplyOption, LastOccurrenceWins) {
    EncoderSettings s;
    apply_option("-q50", s);
    apply_option("-q80", s);
    EXPECT_EQ(s.quality, 80);
}

TEST(DerivedNames, Complete) {
    // A dot in a directory name counts as the start of an extension: MY.DIR\PHOTO gets no default
    // one, and the Q0 form cuts it there to MY.Q0. The dots of a leading .. do not hold the
    // default back, nor does a trailing dot, which stays.
    EXPECT_EQ(with_default_extension("PHOTO"), "PHOTO.RGB");
    EXPECT_EQ(with_default_extension("..\\PHOTO"), "..\\PHOTO.RGB");
    EXPECT_EQ(with_default_extension("../photo"), "../photo.RGB");
    EXPECT_EQ(with_default_extension("PHOTO."), "PHOTO..RGB");
    EXPECT_EQ(with_default_extension("MY.DIR\\PHOTO"), "MY.DIR\\PHOTO");
    EXPECT_EQ(with_q0_extension("MY.DIR\\PHOTO"), "MY.Q0");
    EXPECT_EQ(with_q0_extension("SCAN.TIF"), "SCAN.Q0");
}

}  // namespace
}  // namespace zr

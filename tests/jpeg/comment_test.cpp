// COM segment: the parameter record, the user name from the environment,
// the comment file with its end-of-file mark, and the length limit.
#include "jpeg/comment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "entropy/output_buffer.h"
#include "messages.h"
#include "support/run_end.h"
#include "support/temp_dir.h"

namespace zr {
namespace {

// What write_comment is given.
EncoderSettings settings;
// Shared by the tests here. The fixture resets only fill, so older bytes may remain behind it;
// written() therefore reads no further than fill.
OutputBuffer output_buffer;

// Sampling ratio and quality are written even at their defaults, the other options only when set,
// and each option is followed by a space. The longest form comes to 33 characters.
TEST(ParameterString, OptionsInFixedOrder) {
    EncoderSettings defaults;
    EXPECT_EQ(parameter_string(defaults), ">ZRx -s2 -q50 ");

    EncoderSettings typical;
    typical.quality = 75;
    typical.two_pass = true;
    typical.restart_markers = true;
    typical.embed_preview = true;
    typical.preview_width = 80;
    typical.preview_width_explicit = true;
    EXPECT_EQ(parameter_string(typical), ">ZRx -s2 -q75 -2 -r -p80 ");

    EncoderSettings longest = typical;
    longest.sampling_ratio = 4;
    longest.quality = 100;
    longest.monochrome = true;
    longest.use_comment_file = true;
    longest.preview_width = 255;
    EXPECT_EQ(parameter_string(longest), ">ZRx -s4 -q100 -2 -b -c -r -p255 ");
    EXPECT_EQ(parameter_string(longest).size(), 33u);

    // Without the explicit flag -p carries no number, even though preview_width holds 50.
    EncoderSettings automatic;
    automatic.sampling_ratio = 1;
    automatic.embed_preview = true;
    automatic.preview_width = 50;
    EXPECT_EQ(parameter_string(automatic), ">ZRx -s1 -q50 -p ");

    // The width alone writes nothing; -p depends on embed_preview.
    EncoderSettings width_without_preview;
    width_without_preview.preview_width = 120;
    width_without_preview.preview_width_explicit = true;
    EXPECT_EQ(parameter_string(width_without_preview), ">ZRx -s2 -q50 ");
}

// Removes both user variables before each test, so that the login name of whoever runs the tests
// cannot end up in the segment, and restores them with the settings afterwards.
class CommentTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_settings_ = settings;
        for (const char* name : {"ZR_USER", "USER"}) {
            const char* value = std::getenv(name);
            // The value is copied because unsetenv may invalidate the pointer. An unset variable
            // is kept as nullopt, apart from an empty one, so that TearDown restores exactly what
            // was there.
            saved_env_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        output_buffer.fill = 0;
    }
    void TearDown() override {
        // Must list the names in the same order as SetUp, since saved_env_ is matched by index.
        const char* names[] = {"ZR_USER", "USER"};
        for (std::size_t i = 0; i < 2; ++i) {
            if (saved_env_[i]) {
                setenv(names[i], saved_env_[i]->c_str(), 1);
            } else {
                unsetenv(names[i]);
            }
        }
        settings = saved_settings_;
        output_buffer.fill = 0;
    }

    static std::string written() {
        return {output_buffer.bytes.begin(), output_buffer.bytes.begin() + output_buffer.fill};
    }

    // Runs write_comment and returns its console echo.
    static std::string write_and_capture_echo() {
        testing::internal::CaptureStdout();
        write_comment(output_buffer, settings);
        return testing::internal::GetCapturedStdout();
    }

    void use_comment_file(const std::string& name, const std::string& contents) {
        dir_.write(name, contents);
        settings.use_comment_file = true;
        settings.comment_file_name = name;
    }

    test::TempDir dir_ = test::TempDir::entered();

private:
    EncoderSettings saved_settings_;
    std::vector<std::optional<std::string>> saved_env_;
};

// The two length bytes come high byte first and count themselves: 6 bytes of text give 8, stored
// as 00 08. The argument is the text length alone.
std::string com_header(std::size_t total) {
    return std::string{'\xFF', '\xFE', static_cast<char>((total + 2) >> 8),
                       static_cast<char>((total + 2) & 0xFF)};
}

TEST_F(CommentTest, NothingToSayWritesNoSegment) {
    EXPECT_EQ(write_and_capture_echo(), "");
    EXPECT_EQ(written(), "");
}

TEST_F(CommentTest, UserNameFromTheEnvironment) {
    setenv("USER", "abcd", 1);
    EXPECT_EQ(write_and_capture_echo(), "  Comment        : USER\n");
    EXPECT_EQ(written(), com_header(6) + "abcd\r\n");
}

// A variable that is set but empty still shadows USER. The name is then empty, and the segment
// holds just CR LF.
TEST_F(CommentTest, EmptyZrUserTakesPrecedence) {
    setenv("USER", "abcd", 1);
    setenv("ZR_USER", "", 1);
    EXPECT_EQ(write_and_capture_echo(), "  Comment        : ZR_USER\n");
    EXPECT_EQ(written(), com_header(2) + "\r\n");
}

// "Taro" with CR LF is 6 bytes; the 14 characters of the parameter string with CR LF are 16.
TEST_F(CommentTest, UserNameThenParameters) {
    setenv("ZR_USER", "Taro", 1);
    settings.embed_parameters = true;
    settings.quality = 80;
    write_and_capture_echo();
    EXPECT_EQ(written(), com_header(6 + 16) + "Taro\r\n>ZRx -s2 -q80 \r\n");
}

TEST_F(CommentTest, ParametersAloneWithoutUser) {
    settings.embed_parameters = true;
    EXPECT_EQ(write_and_capture_echo(), "");
    EXPECT_EQ(written(), com_header(16) + ">ZRx -s2 -q50 \r\n");
}

// The file has 17 bytes, 16 once the end mark is gone. The parameters follow directly with no line
// break between: 17 characters, now including -c, and CR LF make 19.
TEST_F(CommentTest, CommentFileReplacesUserNameAndLosesItsEndMark) {
    setenv("USER", "abcd", 1);
    use_comment_file("note.txt", std::string("line one\r\nno end\x1A", 17));
    settings.embed_parameters = true;
    EXPECT_EQ(write_and_capture_echo(), "CommentFile      : note.txt\n");
    EXPECT_EQ(written(), com_header(16 + 19) + "line one\r\nno end>ZRx -s2 -q50 -c \r\n");
}

TEST_F(CommentTest, OnlyOneEndMarkIsDropped) {
    use_comment_file("marks", "ab\x1A\x1A");
    write_and_capture_echo();
    EXPECT_EQ(written(), com_header(3) + "ab\x1A");
}

// An empty file still produces a segment, whose length field counts only itself. That differs from
// having no comment source, where nothing is written.
TEST_F(CommentTest, EmptyCommentFile) {
    use_comment_file("empty.doc", "");
    write_and_capture_echo();
    EXPECT_EQ(written(), com_header(0));
}

// The echo shows the name as it was set, not as it is spelled on disk.
TEST_F(CommentTest, CommentFileNameIsFoundWhateverItsCase) {
    use_comment_file("photo.doc", "hi");
    settings.comment_file_name = "PHOTO.DOC";
    EXPECT_EQ(write_and_capture_echo(), "CommentFile      : PHOTO.DOC\n");
    EXPECT_EQ(written(), com_header(2) + "hi");
}

TEST_F(CommentTest, ExactlyTheLimitIsAccepted) {
    // A file whose end mark is dropped, then ">ZRx -s2 -q50 -c " and CR LF:
    // 2031 + 19.
    use_comment_file("long.doc", std::string(2031, 'x') + "\x1A");
    settings.embed_parameters = true;
    write_and_capture_echo();
    const std::string out = written();
    ASSERT_EQ(out.size(), 4u + max_comment_bytes);
    // 2050 bytes of text plus the 2 length bytes are 2052, or 0x0804.
    EXPECT_EQ(out.substr(0, 4), std::string("\xFF\xFE\x08\x04"));
}

using CommentDeathTest = CommentTest;

TEST_F(CommentDeathTest, OneByteOverTheLimitEndsTheRun) {
    // No end mark to drop here, so 2032 + 19 = 2051 bytes.
    use_comment_file("long.doc", std::string(2032, 'x'));
    settings.embed_parameters = true;
    // The statement runs in a child process, so redirecting standard output there leaves the test
    // program's own output alone.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);  // the error line goes to standard output
            test::end_as_the_program_does([] { write_comment(output_buffer, settings); });
        },
        testing::ExitedWithCode(1), testing::HasSubstr(msg::comment_too_long));
}

TEST_F(CommentDeathTest, MissingCommentFileIsADiskError) {
    settings.use_comment_file = true;
    settings.comment_file_name = "absent.doc";
    // No redirection is needed here: the disk error is matched on standard error, which is the
    // stream EXPECT_EXIT reads.
    EXPECT_EXIT(test::end_as_the_program_does([] { write_comment(output_buffer, settings); }),
                testing::ExitedWithCode(1),
                testing::AllOf(testing::HasSubstr(msg::disk_error_prefix),
                               testing::HasSubstr("No such file")));
}

}  // namespace
}  // namespace zr

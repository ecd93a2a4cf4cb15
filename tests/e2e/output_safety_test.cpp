// The output file end to end: written whole or not at all. A failed run
// keeps an earlier file of the output's name as it was; a successful one
// replaces it with its mode; links, devices and FIFOs under the output name
// are kept; an output that is a file the run reads is refused; opening
// errors are reported as they always were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "scenes.h"

namespace zr::e2e {
namespace {

struct FailureCase {
    std::string label;
    Image image;
    std::size_t cut = 0;  // bytes missing from the end of A.RGB
    std::vector<std::string> args;
    rlim_t file_size_limit = 0;  // 0: none
    std::string tail;            // how the console ends
    std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class FailedRun : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedRun, KeepsTheEarlierFile) {
    TempDir dir;
    const auto& c = GetParam();
    write_file(dir / "A.RGB", Bytes(c.image.rgb.begin(), c.image.rgb.end() - static_cast<std::ptrdiff_t>(c.cut)));
    write_ipr(dir / "A.IPR", c.image.width, c.image.height);
    const Bytes earlier = write_earlier_output(dir / "A.JPG");
    RunOptions opts = zr_options(dir);
    if (c.file_size_limit != 0) opts.limits.push_back({RLIMIT_FSIZE, c.file_size_limit});
    const RunResult r = run_program(zr_exe(), c.args, opts);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.ends_with(c.tail)) << show(r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0));
    EXPECT_EQ(show(r.err), show(c.err));
    EXPECT_TRUE(holds(dir / "A.JPG", earlier));
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"A.RGB", "A.IPR", "A.JPG"}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedRun,
    ::testing::Values(
        FailureCase{"MissingCommentFile", gradient(16, 16), 0, {"-cnone.txt", "A"}, 0,
                    "CommentFile      : none.txt\n" + deleted_text + "\n",
                    disk_error_text("No such file or directory")},
        FailureCase{"ThumbnailTooLarge", uniform(999, 999, 10, 20, 30), 0, {"-p", "A"}, 0,
                    deleted_text + error_line("ﾌﾟﾚﾋﾞｭｰ画像ｻｲｽﾞが25KBを越えます(=29403 byte)"), bell_text},
        FailureCase{"ShortRow", gradient(64, 64), 100, {"A"}, 0, deleted_text + error_line("画像ﾃﾞｰﾀが不足しています"),
                    bell_text},
        // A file-size limit is the full disk of a test: a write error, not
        // the end of the process.
        FailureCase{"FileSizeLimit", gradient(512, 512), 0, {"-q100", "A"}, 8192, deleted_text + "\n",
                    disk_error_text("File too large")}),
    [](const auto& info) { return info.param.label; });

TEST(FailedRun, EscOnTheTerminalKeepsTheEarlierFile) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(32, 40));
    const Bytes earlier = write_earlier_output(dir / "A.JPG");
    RunOptions opts = zr_options(dir);
    opts.terminal = true;
    opts.typed_ahead = "\033";
    const RunResult r = run_program(zr_exe(), {"A"}, opts);
    EXPECT_EQ(r.exit_code, 255) << show(r.out);
    EXPECT_TRUE(r.out.ends_with(deleted_text)) << show(r.out);
    EXPECT_TRUE(holds(dir / "A.JPG", earlier));
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// Nothing can clean up after SIGKILL: a hidden file of the run may stay,
// but the name holds the earlier file, whole.
TEST(FailedRun, SigkillKeepsTheEarlierFile) {
    TempDir dir;
    write_slow_input(dir.path());
    const Bytes earlier = write_earlier_output(dir / "A.JPG");
    const auto child = start_slow_encode(zr_options(dir));
    ASSERT_TRUE(child);
    child->send(SIGKILL);
    const RunResult r = child->finish();
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_TRUE(holds(dir / "A.JPG", earlier));
}

// The JPEG zr writes for a 64 x 48 gradient into a directory of its own.
Bytes reference_jpeg(const std::vector<std::string>& options = {}) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(64, 48));
    std::vector<std::string> args = options;
    args.push_back("A");
    const RunResult r = run_zr(dir, args);
    if (r.exit_code != 0) return {};
    return read_file(dir / "A.JPG");
}

fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

TEST(SuccessfulRun, ReplacesTheEarlierFileAndKeepsItsMode) {
    const Bytes expected = reference_jpeg();
    ASSERT_FALSE(expected.empty());
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(64, 48));
    write_earlier_output(dir / "A.JPG");
    fs::permissions(dir / "A.JPG", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(run_zr(dir, {"A"}).exit_code, 0);
    EXPECT_EQ(read_file(dir / "A.JPG"), expected);
    EXPECT_EQ(mode_of(dir / "A.JPG"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST(SuccessfulRun, NewFileGetsTheModeOfACreatedFile) {
    const mode_t mask = umask(0);
    umask(mask);
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(64, 48));
    ASSERT_EQ(run_zr(dir, {"A"}).exit_code, 0);
    EXPECT_EQ(mode_of(dir / "A.JPG"), static_cast<fs::perms>(0666 & ~mask));
}

// An output name that is a symbolic link: the file it points at gets the
// JPEG, or keeps its content when the run fails; the link stays a link.
TEST(LinkedOutput, ReplacesTheTargetAndKeepsTheLink) {
    const Bytes expected = reference_jpeg();
    ASSERT_FALSE(expected.empty());
    for (const bool fail : {false, true}) {
        TempDir dir;
        write_rgb_input(dir.path(), "A", gradient(64, 48));
        fs::create_directory(dir / "store");
        const Bytes earlier = write_earlier_output(dir / "store" / "PIC.JPG");
        fs::create_symlink("store/PIC.JPG", dir / "A.JPG");
        std::vector<std::string> args = {"A"};
        if (fail) args.insert(args.begin(), "-cnone.txt");
        const RunResult r = run_zr(dir, args);
        EXPECT_EQ(r.exit_code, fail ? 1 : 0) << show(r.out);
        EXPECT_TRUE(fs::is_symlink(dir / "A.JPG") && fs::read_symlink(dir / "A.JPG") == "store/PIC.JPG") << fail;
        EXPECT_TRUE(holds(dir / "store" / "PIC.JPG", fail ? earlier : expected)) << fail;
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(leftovers(dir / "store"), std::vector<std::string>{});
    }
}

// Outputs that are not regular files are written directly and never
// deleted, whether the run succeeds or fails.
TEST(NonRegularOutput, IsWrittenDirectlyAndKept) {
    const Bytes expected = reference_jpeg();
    ASSERT_FALSE(expected.empty());
    for (const bool fifo : {false, true}) {
        for (const bool fail : {false, true}) {
            SCOPED_TRACE(std::string(fifo ? "FIFO" : "device") + (fail ? ", failing" : ""));
            TempDir dir;
            write_rgb_input(dir.path(), "A", gradient(64, 48));
            int reader = -1;
            if (fifo) {
                // The JPEG fits the pipe's buffer: zr never waits for the reader.
                ASSERT_EQ(mkfifo((dir / "A.JPG").c_str(), 0644), 0);
                reader = open((dir / "A.JPG").c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0);
            } else {
                fs::create_symlink("/dev/null", dir / "A.JPG");
            }
            std::vector<std::string> args = {"A"};
            if (fail) args.insert(args.begin(), "-cnone.txt");
            RunOptions opts = zr_options(dir);
            opts.timeout_seconds = 20;
            const RunResult r = run_program(zr_exe(), args, opts);
            EXPECT_EQ(r.exit_code, fail ? 1 : 0) << show(r.out);
            if (fifo) {
                EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "A.JPG")));
                Bytes received;
                uint8_t buf[4096];
                for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) received.insert(received.end(), buf, buf + n);
                close(reader);
                if (!fail) {
                    EXPECT_EQ(received, expected);
                }
            } else {
                EXPECT_TRUE(fs::is_symlink(dir / "A.JPG") && fs::read_symlink(dir / "A.JPG") == "/dev/null");
            }
            EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        }
    }
}

// The sidecar that gave the size is read after the output is named: the
// output must not replace it.
TEST(OutputThatIsRead, TheSidecarIsRefused) {
    struct Case {
        std::string sidecar;
        Bytes content;
        std::string output_arg;  // as typed; upper-cased to the sidecar's name
        std::string echo;
    };
    const Image img = gradient(16, 16);
    const std::string ipr = "16 16 0 0\n";
    const std::string fal = "F_ALL(V1.00)\n16 16 0 0\n";
    const std::vector<Case> cases = {
        {"A.IPR", Bytes(ipr.begin(), ipr.end()), "A.IPR", "(+.ipr)"},
        {"A.FAL", Bytes(fal.begin(), fal.end()), "a.fal", "(+.fal)"},
        {"A.DJP", djp_header(16, 16), "A.DJP", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Bytes raw = img.rgb;
        if (c.sidecar == "A.DJP") raw.insert(raw.begin(), 12, 0);  // a .DJP's size means a 12-byte header
        write_file(dir / "A.RGB", raw);
        write_file(dir / c.sidecar, c.content);
        const RunResult r = run_zr(dir, {"A.RGB", c.output_arg});
        EXPECT_EQ(show(r.out), show(banner() + input_line("A.RGB", c.echo) + size_line(16, 16) +
                                    output_line(c.sidecar) + error_line("出力ﾌｧｲﾙが入力ﾌｧｲﾙと同じです")))
            << c.sidecar;
        EXPECT_EQ(r.exit_code, 1) << c.sidecar;
        EXPECT_EQ(read_file(dir / c.sidecar), c.content) << c.sidecar;
        EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"A.RGB", c.sidecar})) << c.sidecar;
    }
}

// Opening fails as it always did: the system's reason, before any byte is
// written, and what is under the name stays. The read-only file is tried by
// a user who may not write it (nobody, when the tests run as root).
TEST(OpeningTheOutput, FailsWithTheSystemsReason) {
    struct Case {
        std::string output;  // as typed
        std::string announced;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"nodir/out.jpg", "nodir/OUT.JPG", "No such file or directory"},
        {"D.JPG", "D.JPG", "Is a directory"},
        {"RO.JPG", "RO.JPG", "Permission denied"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::permissions(dir.path(), fs::perms::all);
        write_rgb_input(dir.path(), "A", gradient(16, 16));
        fs::create_directory(dir / "D.JPG");
        const Bytes earlier = write_earlier_output(dir / "RO.JPG");
        fs::permissions(dir / "RO.JPG", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const auto before = list_dir(dir.path());
        RunOptions opts = zr_options(dir);
        opts.as_nobody = true;
        const RunResult r = run_program(zr_exe(), {"A", c.output}, opts);
        EXPECT_EQ(show(r.out), show(banner() + input_line("A.RGB", "(+.ipr)") + size_line(16, 16) +
                                    output_line(c.announced) + "\n"))
            << c.output;
        EXPECT_EQ(show(r.err), show(disk_error_text(c.reason))) << c.output;
        EXPECT_EQ(r.exit_code, 1) << c.output;
        EXPECT_EQ(list_dir(dir.path()), before) << c.output;
        EXPECT_TRUE(fs::is_empty(dir / "D.JPG"));
        EXPECT_TRUE(holds(dir / "RO.JPG", earlier));
    }
}

}  // namespace
}  // namespace zr::e2e

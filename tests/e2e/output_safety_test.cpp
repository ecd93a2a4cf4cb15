// The output file end to end: written whole or not at all. A failed run
// keeps an earlier file of the output's name as it was, and a killed one
// leaves nothing of its own; a successful one replaces it with its mode;
// links, devices and FIFOs under the output name are kept, a link loop is
// refused; an output that is a file the run reads, or a file that is not a
// JPEG, is refused; opening errors are reported as they always were; names
// are judged on their own length, and TMP on the converter's longest name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "jpeg_tools.h"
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

// The file a run writes its JPEG to, as the running zr `pid` holds it
// open in dir: its size, or nothing while it holds none.
std::optional<std::uintmax_t> new_file_size(pid_t pid, const fs::path& dir) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
        const fs::path open = fs::read_symlink(entry.path(), ec);
        if (ec || open.parent_path() != fs::canonical(dir) || open.filename() == "A.RGB") continue;
        const auto size = fs::file_size(entry.path(), ec);
        if (!ec) return size;
    }
    return std::nullopt;
}

// Nothing can clean up after SIGKILL, so nothing of the run may be there to
// clean: killed as soon as its new file is open, or once a part of the JPEG
// is in it, a run leaves the earlier file whole and no file of its own. A
// run that got to its end before the kill landed proves nothing and is
// tried again.
TEST(FailedRun, SigkillLeavesNothingBehind) {
    TempDir dir;
    write_slow_input(dir.path());
    // One thread: the longest encode, the most room to land in.
    const RunOptions opts = zr_options(dir, {{"ZR_THREADS", "1"}});
    ASSERT_EQ(run_program(zr_exe(), slow_args, opts).exit_code, 0);
    const std::uintmax_t full_size = fs::file_size(dir / "A.JPG");
    for (const std::uintmax_t written : {std::uintmax_t{0}, full_size / 3, full_size * 2 / 3}) {
        SCOPED_TRACE("killed with " + std::to_string(written) + " of " + std::to_string(full_size) + " bytes written");
        bool killed_while_writing = false;
        for (int attempt = 0; attempt < 10 && !killed_while_writing; ++attempt) {
            const Bytes earlier = write_earlier_output(dir / "A.JPG");
            Child child(zr_exe(), slow_args, opts);
            const pid_t pid = child.pid();
            const bool reached = child.wait_until([&] {
                const auto size = new_file_size(pid, dir.path());
                return size && *size >= written;
            });
            child.send(SIGKILL);
            const RunResult r = child.finish();
            killed_while_writing = reached && r.signal == SIGKILL && holds(dir / "A.JPG", earlier);
            EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
            EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"A.RGB", "A.IPR", "A.JPG"}));
        }
        EXPECT_TRUE(killed_while_writing);
    }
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

// The new file is put on disk before it is moved onto a file that holds
// data, which a power loss must not take; onto a new name or an empty file
// it is moved at once, the disk writes left to the system.
TEST(SuccessfulRun, SyncsOnlyWhatReplacesData) {
    struct Case {
        std::string label;
        std::optional<std::string> earlier;  // what A.JPG (or the file it links to) holds
        bool linked = false;                 // A.JPG a link to PIC.JPG
        std::string calls;                   // the syncs and renames, in order
    };
    const std::string jpeg = "\xFF\xD8\xFF an earlier file of this name\n";
    const std::vector<Case> cases = {
        {"NewName", std::nullopt, false, "rename\n"},
        {"Empty", "", false, "rename\n"},
        {"Jpeg", jpeg, false, "fsync\nrename\n"},
        {"LinkToJpeg", jpeg, true, "fsync\nrename\n"},
        {"LinkToNothing", std::nullopt, true, "rename\n"},
    };
    const Bytes expected = reference_jpeg();
    ASSERT_FALSE(expected.empty());
    for (const char* threads : {"1", "3"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label + ", ZR_THREADS=" + threads);
            TempDir dir;
            write_rgb_input(dir.path(), "A", gradient(64, 48));
            const fs::path file = c.linked ? dir / "PIC.JPG" : dir / "A.JPG";
            if (c.linked) fs::create_symlink("PIC.JPG", dir / "A.JPG");
            if (c.earlier) write_text(file, *c.earlier);
            const fs::path log = dir / "sync.log";
            RunOptions opts = zr_options(dir, {{"LD_PRELOAD", ZR_SYNC_LOG_PRELOAD},
                                               {"ZR_TEST_SYNC_LOG", log.string()},
                                               {"ZR_THREADS", threads}});
            if (test::built_with_address_sanitizer) opts.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
            const RunResult r = run_program(zr_exe(), {"A"}, opts);
            EXPECT_EQ(r.exit_code, 0) << show(r.out);
            EXPECT_TRUE(holds(file, expected));
            EXPECT_EQ(fs::exists(log) ? read_text(log) : "", c.calls);
        }
    }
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

// What is under the output's name is replaced only when it is empty or
// begins as a JPEG does (FF D8 FF); anything else, or a link to it, is
// refused after the name is announced and left as it was.
TEST(ExistingOutput, OnlyAJpegOrAnEmptyFileIsReplaced) {
    struct Case {
        std::string label;
        std::string content;
        bool linked = false;  // A.JPG a link to store/PIC.JPG, which holds content
        bool replaced = false;
    };
    const std::vector<Case> cases = {
        {"Text", "a letter, not a picture\n"},
        {"OneByte", "\xFF"},
        {"TwoBytesOfAJpeg", "\xFF\xD8"},
        {"NotAJpegMarker", "\xFF\xD8\xFE\xE0 almost"},
        {"OtherPicture", "\x89PNG\r\n\x1A\n"},
        {"LinkToText", "a letter, not a picture\n", true},
        {"Empty", "", false, true},
        {"JpegStart", "\xFF\xD8\xFF", false, true},
        {"Jpeg", "\xFF\xD8\xFF\xE0 the rest of a JPEG", false, true},
        {"LinkToJpeg", "\xFF\xD8\xFF\xE0 the rest of a JPEG", true, true},
    };
    const Bytes expected = reference_jpeg();
    ASSERT_FALSE(expected.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_rgb_input(dir.path(), "A", gradient(64, 48));
        const fs::path file = c.linked ? dir / "store" / "PIC.JPG" : dir / "A.JPG";
        if (c.linked) {
            fs::create_directory(dir / "store");
            fs::create_symlink("store/PIC.JPG", dir / "A.JPG");
        }
        write_text(file, c.content);
        const RunResult r = run_zr(dir, {"A"});
        if (c.replaced) {
            EXPECT_EQ(r.exit_code, 0) << show(r.out);
            EXPECT_TRUE(holds(file, expected));
        } else {
            EXPECT_EQ(show(r.out), show(banner() + input_line("A.RGB", "(+.ipr)") + size_line(64, 48) +
                                        output_line("A.JPG") + error_line("出力ﾌｧｲﾙがJPEGではありません")));
            EXPECT_EQ(show(r.err), show(bell_text));
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_TRUE(holds(file, Bytes(c.content.begin(), c.content.end())));
        }
        EXPECT_EQ(fs::is_symlink(dir / "A.JPG"), c.linked);
        EXPECT_EQ(list_dir(dir.path()), c.linked ? (std::set<std::string>{"A.RGB", "A.IPR", "A.JPG", "store"})
                                                 : (std::set<std::string>{"A.RGB", "A.IPR", "A.JPG"}));
    }
}

// A link that leads back to itself has no file to replace: the system's
// reason, and the links stay as they were.
TEST(LinkedOutput, ALoopIsADiskError) {
    const std::vector<std::pair<std::string, std::string>> loops = {{"L.JPG", "L.JPG"}, {"L.JPG", "M.JPG"}};
    for (const auto& [link, target] : loops) {
        SCOPED_TRACE(link + " -> " + target);
        TempDir dir;
        write_rgb_input(dir.path(), "A", gradient(16, 16));
        fs::create_symlink(target, dir / link);
        if (target != link) fs::create_symlink(link, dir / target);
        const auto before = list_dir(dir.path());
        const RunResult r = run_zr(dir, {"A", link});
        EXPECT_EQ(show(r.out),
                  show(banner() + input_line("A.RGB", "(+.ipr)") + size_line(16, 16) + output_line(link) + "\n"));
        EXPECT_EQ(show(r.err), show(disk_error_text("Too many levels of symbolic links")));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(list_dir(dir.path()), before);
        EXPECT_TRUE(fs::is_symlink(dir / link) && fs::read_symlink(dir / link) == target);
    }
}

// `length` bytes of path below dir, made of directories of at most 200
// bytes each.
std::string deep_path(std::size_t length) {
    std::string path;
    while (path.size() + 201 < length) path += std::string(200, 'd') + "/";
    return path + std::string(length - path.size(), 'e');
}

// An output name is judged on its own length, whatever the hidden name
// beside it would need: up to 4095 bytes it is written, one more is
// refused before the input is opened.
TEST(NamesNearTheLimit, TheOutputNameAloneCounts) {
    struct Case {
        std::string leaf;  // in a directory of 4084 bytes
        bool accepted;
    };
    const std::vector<Case> cases = {{"A.JPG", true}, {"ABCDEF.JPG", true}, {"ABCDEFG.JPG", false}};
    const Bytes expected = reference_jpeg();
    ASSERT_FALSE(expected.empty());
    const std::string deep = deep_path(4084);
    for (const Case& c : cases) {
        const std::string name = deep + "/" + c.leaf;
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        // Entered: the test directory's own path and the name would pass
        // the system's limit together.
        const auto dir = TempDir::entered();
        write_rgb_input(dir.path(), "A", gradient(64, 48));
        fs::create_directories(deep);
        const RunResult r = run_zr(dir, {"A", name});
        if (c.accepted) {
            EXPECT_EQ(r.exit_code, 0) << show(r.err);
            EXPECT_NE(r.out.find(output_line(name)), std::string::npos);
            EXPECT_TRUE(holds(name, expected));
            EXPECT_EQ(list_dir(deep), std::set<std::string>{c.leaf});
        } else {
            EXPECT_EQ(show(r.out), show(banner() + error_line("ﾌｧｲﾙ名が長すぎます")));
            EXPECT_EQ(show(r.err), show(bell_text));
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_TRUE(fs::is_empty(deep));
        }
    }
}

// The converters that ship write beside TMP/zr-XXXXXX/ZRENCIMG.DJP under
// that name plus ".XXXXXX": a TMP that leaves that name no room is refused
// by zr before its directory is made or a converter starts.
TEST(NamesNearTheLimit, TmpLeavesRoomForTheConvertersName) {
    struct Case {
        std::size_t length;  // of TMP, as given
        bool trailing_slash;
        bool accepted;
    };
    // 4065 bytes + "/zr-XXXXXX/ZRENCIMG.DJP.XXXXXX" make 4095.
    const std::vector<Case> cases = {
        {4065, false, true}, {4066, false, false}, {4066, true, true}, {4067, true, false}, {4072, false, false},
    };
    const Image img = gradient(40, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.trailing_slash ? " bytes ending in /" : " bytes"));
        TempDir dir;
        write_file(dir / "photo.bmp", bmp_bytes(img));
        const std::string tmp = deep_path(c.trailing_slash ? c.length - 1 : c.length) + (c.trailing_slash ? "/" : "");
        ASSERT_EQ(tmp.size(), c.length);
        fs::create_directories(dir / tmp);
        RunOptions opts = zr_options(dir, {{"TMP", tmp}});
        opts.env["PATH"] = std::nullopt;
        const RunResult r = run_program(built_zr_exe(), {"photo.bmp"}, opts);
        if (c.accepted) {
            EXPECT_EQ(r.exit_code, 0) << show(r.out);
            const Decoded d = decode_jpeg(read_file(dir / "PHOTO.JPG"));
            EXPECT_TRUE(d.ok) << d.error;
            EXPECT_GT(psnr(d.pixels, img.rgb), 30.0);
        } else {
            EXPECT_EQ(show(r.out), show(banner() + error_line("ﾌｧｲﾙ名が長すぎます")));
            EXPECT_EQ(show(r.err), show(bell_text));
            EXPECT_EQ(r.exit_code, 1);
        }
        EXPECT_TRUE(fs::is_empty(dir / tmp));
        const std::string top = tmp.substr(0, tmp.find('/'));
        EXPECT_EQ(list_dir(dir.path()), c.accepted ? (std::set<std::string>{"photo.bmp", top, "PHOTO.JPG"})
                                                   : (std::set<std::string>{"photo.bmp", top}));
    }
}

}  // namespace
}  // namespace zr::e2e

// Reading-side names are found with ASCII letters folded in the last path
// component only; exact names win. Inputs open only as regular files; the
// output's new file (unnamed or named, near the longest path, given up),
// the head of a file under the output's name, names with no entry at all,
// links and their loops, the removal of a partial output on a signal, and
// private directories.
#include "host/files.h"
#include "host/cleanup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "support/temp_dir.h"

namespace zr::host {
namespace {

TEST(ResolveReadPath, ExactNameWins) {
    const auto dir = test::TempDir::entered();
    dir.write("photo.rgb", "a");
    dir.write("PHOTO.RGB", "bb");
    EXPECT_EQ(resolve_read_path("photo.rgb"), "photo.rgb");
    EXPECT_EQ(resolve_read_path("PHOTO.RGB"), "PHOTO.RGB");
    // The size is the named file's own, a name typed otherwise the first
    // folded match's ('P' 0x50 < 'p' 0x70).
    EXPECT_EQ(file_size("photo.rgb"), 1);
    EXPECT_EQ(file_size("PHOTO.RGB"), 2);
    EXPECT_EQ(file_size("Photo.rgb"), 2);
}

TEST(ResolveReadPath, FoldsLettersAndTakesFirstInByteOrder) {
    const auto dir = test::TempDir::entered();
    dir.write("photo.Rgb", "a");
    dir.write("photo.rGB", "b");
    // "photo.Rgb" < "photo.rGB" in byte order ('R' 0x52 < 'r' 0x72).
    EXPECT_EQ(resolve_read_path("PHOTO.RGB"), "photo.Rgb");
    EXPECT_EQ(file_size("Photo.rgb"), 1);
}

TEST(ResolveReadPath, OnlyTheLastComponentIsFolded) {
    const auto dir = test::TempDir::entered();
    std::filesystem::create_directory("Images");
    dir.write("Images/cat.ipr", "1 2 0 0");
    EXPECT_EQ(resolve_read_path("Images/CAT.IPR"), "Images/cat.ipr");
    EXPECT_EQ(resolve_read_path("images/CAT.IPR"), "images/CAT.IPR");
    EXPECT_FALSE(file_size("images/cat.ipr"));
}

TEST(ResolveReadPath, MissingNameIsReturnedUnchanged) {
    const auto dir = test::TempDir::entered();
    EXPECT_EQ(resolve_read_path("none.rgb"), "none.rgb");
    EXPECT_FALSE(file_size("none.rgb"));
    EXPECT_EQ(resolve_read_path("nodir/none.rgb"), "nodir/none.rgb");
}

// Inputs are opened only as regular files; nothing waits on a FIFO.
TEST(OpenRegular, RefusesWhatIsNotARegularFile) {
    const auto dir = test::TempDir::entered();
    dir.write("plain", "x");
    std::filesystem::create_directory("dir");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    std::FILE* f = open_regular("plain", "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const struct {
        const char* name;
        int error;
    } refused[] = {{"dir", EISDIR}, {"fifo", EINVAL}, {"/dev/null", EINVAL}, {"missing", ENOENT}};
    for (const auto& c : refused) {
        errno = 0;
        EXPECT_EQ(open_regular(c.name, "rb"), nullptr) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
}

TEST(WriteTarget, FollowsLinksToTheFileTheyName) {
    const auto dir = test::TempDir::entered();
    std::filesystem::create_directory("sub");
    dir.write("sub/real.jpg", "old");
    std::filesystem::create_symlink("sub/real.jpg", "link.jpg");
    std::filesystem::create_symlink("real.jpg", "sub/inner.jpg");
    std::filesystem::create_symlink("../sub/inner.jpg", "sub/chain.jpg");
    std::filesystem::create_symlink("sub/new.jpg", "dangling.jpg");
    EXPECT_EQ(write_target("plain.jpg"), "plain.jpg");
    EXPECT_EQ(write_target("link.jpg"), "sub/real.jpg");
    EXPECT_EQ(write_target("sub/chain.jpg"), "sub/../sub/real.jpg");
    EXPECT_EQ(write_target("dangling.jpg"), "sub/new.jpg");
}

// Only a name with no entry at all is free: a link that points nowhere, or
// a path through a file, is not.
TEST(NothingNamed, OnlyWhereTheSystemFindsNoEntry) {
    const auto dir = test::TempDir::entered();
    dir.write("file.jpg", "x");
    std::filesystem::create_directory("sub");
    std::filesystem::create_symlink("sub/new.jpg", "dangling.jpg");
    const struct {
        const char* name;
        bool free;
    } cases[] = {{"new.jpg", true},   {"sub/new.jpg", true},   {"nodir/new.jpg", true}, {"file.jpg", false},
                 {"sub", false},      {"dangling.jpg", false}, {"file.jpg/x", false}};
    for (const auto& c : cases) EXPECT_EQ(nothing_named(c.name), c.free) << c.name;
}

// A loop, or a chain longer than the system follows, has no target: ELOOP,
// as the system's own open reports it; the longest chain it opens has one.
TEST(WriteTarget, LoopsAndOverlongChainsAreRefused) {
    const auto dir = test::TempDir::entered();
    dir.write("end.jpg", "x");
    std::filesystem::create_symlink("L.JPG", "L.JPG");
    std::filesystem::create_symlink("b.jpg", "a.jpg");
    std::filesystem::create_symlink("a.jpg", "b.jpg");
    // link0 -> end.jpg, linkN -> link(N-1): linkN is a chain of N + 1 links.
    std::filesystem::create_symlink("end.jpg", "link0");
    for (int i = 1; i <= 40; ++i) {
        std::filesystem::create_symlink("link" + std::to_string(i - 1), "link" + std::to_string(i));
    }
    const struct {
        const char* name;
        bool has_target;
    } cases[] = {{"L.JPG", false}, {"a.jpg", false}, {"link39", true}, {"link40", false}};
    for (const auto& c : cases) {
        errno = 0;
        const auto target = write_target(c.name);
        EXPECT_EQ(target.has_value(), c.has_target) << c.name;
        if (c.has_target) {
            EXPECT_EQ(*target, "end.jpg") << c.name;
        } else {
            EXPECT_EQ(errno, ELOOP) << c.name;
        }
        const int fd = open(c.name, O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(fd >= 0, c.has_target) << c.name << ": the system disagrees";
        if (fd >= 0) close(fd);
    }
}

// The head of a regular file only, links followed; nothing else is opened
// (a FIFO would block).
TEST(ReadHead, FirstBytesOfRegularFilesOnly) {
    const auto dir = test::TempDir::entered();
    dir.write("empty", "");
    dir.write("short", "\xFF\xD8");
    dir.write("jpeg", "\xFF\xD8\xFF\xE0rest");
    std::filesystem::create_symlink("jpeg", "link");
    std::filesystem::create_directory("dir");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    const struct {
        const char* name;
        bool regular;
        std::string bytes;
    } cases[] = {{"missing", false, ""}, {"dir", false, ""},      {"fifo", false, ""},
                 {"/dev/null", false, ""}, {"empty", true, ""},   {"short", true, "\xFF\xD8"},
                 {"jpeg", true, "\xFF\xD8\xFF"}, {"link", true, "\xFF\xD8\xFF"}};
    for (const auto& c : cases) {
        const FileHead head = read_head(c.name, 3);
        EXPECT_EQ(head.regular, c.regular) << c.name;
        EXPECT_EQ(head.bytes, c.bytes) << c.name;
        EXPECT_EQ(head.error, 0) << c.name;
    }
    // Root reads whatever the mode says.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod("jpeg", 0200), 0);
        const FileHead head = read_head("jpeg", 3);
        EXPECT_TRUE(head.regular);
        EXPECT_EQ(head.error, EACCES);
    }
}

std::string read_all(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The hidden names in a directory.
std::vector<std::string> hidden_files(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".zr-", 0) == 0) found.push_back(name);
    }
    return found;
}

bool is_hidden_name(const std::string& name) {
    return name.size() == 14 && name.rfind(".zr-", 0) == 0 && name.substr(10) == ".tmp";
}

constexpr Naming both_namings[] = {Naming::unnamed_first, Naming::named_at_once};

// The new file takes the earlier file's mode exactly, or a new file's mode,
// and lies beside the target so that the rename stays on one file system.
// Made unnamed it has no name in the directory until it is complete; the
// fallback has its hidden name from the start.
TEST(CreateBeside, NewFileInTheTargetsDirectoryWithItsMode) {
    for (const Naming naming : both_namings) {
        const bool unnamed = naming == Naming::unnamed_first;
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        const auto dir = test::TempDir::entered();
        std::filesystem::create_directory("sub");
        dir.write("sub/old.jpg", "old");
        ASSERT_EQ(chmod("sub/old.jpg", 0640), 0);
        const mode_t mask = umask(022);
        for (const auto& [target, mode] : {std::pair{"sub/old.jpg", 0640}, std::pair{"sub/new.jpg", 0644}}) {
            NewFile file;
            std::FILE* f = create_beside(target, file, naming);
            ASSERT_NE(f, nullptr) << target;
            EXPECT_EQ(file.target_leaf, std::filesystem::path(target).filename().string());
            EXPECT_EQ(hidden_files("sub").size(), unnamed ? 0u : 1u) << target;
            std::fputs("jpeg", f);
            ASSERT_TRUE(sync_and_close(f));
            ASSERT_TRUE(name_new_file(file));
            ASSERT_TRUE(is_hidden_name(file.hidden)) << file.hidden;
            EXPECT_EQ(hidden_files("sub"), std::vector<std::string>{file.hidden});
            struct stat st {};
            ASSERT_EQ(stat(("sub/" + file.hidden).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode)) << target;
            EXPECT_EQ(read_all("sub/" + file.hidden), "jpeg");
            ASSERT_TRUE(replace_file(file));
            EXPECT_EQ(read_all(target), "jpeg");
            EXPECT_EQ(hidden_files("sub"), std::vector<std::string>{}) << target;
        }
        umask(mask);
        errno = 0;
        NewFile file;
        EXPECT_EQ(create_beside("nodir/x.jpg", file, naming), nullptr);
        EXPECT_EQ(errno, ENOENT);
    }
}

// A file given up leaves nothing in the directory and the target as it
// was, named or not.
TEST(CreateBeside, DiscardedFileLeavesNothing) {
    for (const Naming naming : both_namings) {
        for (const bool named_first : {false, true}) {
            SCOPED_TRACE(std::string(naming == Naming::unnamed_first ? "unnamed" : "named") +
                         (named_first ? ", then named" : ""));
            const auto dir = test::TempDir::entered();
            dir.write("old.jpg", "old");
            NewFile file;
            std::FILE* f = create_beside("old.jpg", file, naming);
            ASSERT_NE(f, nullptr);
            std::fputs("partial", f);
            ASSERT_TRUE(sync_and_close(f));
            if (named_first) {
                ASSERT_TRUE(name_new_file(file));
            }
            EXPECT_TRUE(discard_new_file(file));
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.jpg"});
            EXPECT_EQ(read_all("old.jpg"), "old");
        }
    }
}

// The new file is reached through the target's directory: a target of
// 4090 bytes in a directory of 4084 has one, although the directory's path
// plus the hidden name would pass the system's limit on paths.
TEST(CreateBeside, TargetNearTheLongestPath) {
    const auto dir = test::TempDir::entered();
    std::string deep;
    while (deep.size() + 201 < 4084) deep += std::string(200, 'd') + "/";
    deep += std::string(4084 - deep.size(), 'e');
    ASSERT_EQ(deep.size(), 4084u);
    std::filesystem::create_directories(deep);
    const std::string target = deep + "/A.JPG";
    ASSERT_GT(deep.size() + std::string("/.zr-XXXXXX.tmp").size(), 4095u);
    for (const Naming naming : both_namings) {
        NewFile file;
        std::FILE* f = create_beside(target, file, naming);
        ASSERT_NE(f, nullptr) << std::strerror(errno);
        std::fputs("jpeg", f);
        ASSERT_TRUE(sync_and_close(f));
        ASSERT_TRUE(name_new_file(file)) << std::strerror(errno);
        ASSERT_TRUE(replace_file(file)) << std::strerror(errno);
        EXPECT_EQ(read_all(target), "jpeg");
        EXPECT_EQ(hidden_files(deep), std::vector<std::string>{});
    }
}

// A second interrupt removes the watched file by its name in the directory
// watched with it; a cleared watch removes nothing.
TEST(PartialOutput, RemovedThroughItsDirectory) {
    const auto dir = test::TempDir::entered();
    std::filesystem::create_directory("sub");
    dir.write("sub/.zr-abcdef.tmp", "partial");
    dir.write("sub/keep", "x");
    const int sub = open("sub", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(sub, 0);
    watch_partial_output(sub, "keep");
    watch_partial_output(sub, "");
    undo_on_signal();
    EXPECT_TRUE(std::filesystem::exists("sub/keep"));
    watch_partial_output(sub, ".zr-abcdef.tmp");
    undo_on_signal();
    watch_partial_output(sub, "");
    close(sub);
    EXPECT_EQ(std::filesystem::directory_iterator("sub")->path().filename(), "keep");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("sub"), {}), 1);
}

TEST(WritableInPlace, FailsAsTheOpenWould) {
    const auto dir = test::TempDir::entered();
    std::filesystem::create_directory("dir");
    EXPECT_TRUE(writable_in_place("missing.jpg"));
    errno = 0;
    EXPECT_FALSE(writable_in_place("dir"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(exists_not_regular("dir"));
    EXPECT_TRUE(exists_not_regular("/dev/null"));
    EXPECT_FALSE(exists_not_regular("missing.jpg"));
}

TEST(PrivateDir, MadeUniqueAndRemovedWithItsFiles) {
    const auto dir = test::TempDir::entered();
    const auto a = make_private_dir("zr-");
    const auto b = make_private_dir("zr-");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->size(), 9u);
    struct stat st {};
    ASSERT_EQ(stat(a->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (int i = 0; i < 300; ++i) dir.write(*a + "/file" + std::to_string(i) + std::string(40, 'x'), "x");
    EXPECT_TRUE(remove_private_dir(a->c_str()));
    EXPECT_FALSE(std::filesystem::exists(*a));
    EXPECT_TRUE(remove_private_dir(b->c_str()));
    EXPECT_FALSE(remove_private_dir(b->c_str()));
    EXPECT_FALSE(make_private_dir("nodir/zr-"));
}

}  // namespace
}  // namespace zr::host

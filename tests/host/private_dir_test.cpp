// The run's locked private directory and the removal of those of killed
// runs: what counts as one, and everything that must stay.
#include "host/private_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace zr::host {
namespace {

namespace fs = std::filesystem;

TEST(PrivateDirName, IsThePrefixAndSixCharactersOfMkdtempsAlphabet) {
    // "zr-" and six characters make nine bytes. "zr-ABC-EF" and "xzr-ABCDE" are nine bytes long as
    // well, so a check of the length alone would take them: the first fails by its hyphen, the
    // second because the prefix is not at its start.
    const struct {
        std::string name;
        std::string prefix;
        bool matches;
    } cases[] = {
        {"zr-Ab3xYz", "zr-", true},
        {"zr-000000", "zr-", true},
        {"t:zr-ABCDEF", "t:zr-", true},
        {"zr-1.0", "zr-", false},
        {"zr-ABCDE", "zr-", false},
        {"zr-ABCDEFG", "zr-", false},
        {"zr-ABC-EF", "zr-", false},
        {"zr-ABC_EF", "zr-", false},
        {"zr-ABC EF", "zr-", false},
        {"zr-ABC\xC3\xA9", "zr-", false},
        {"Zr-ABCDEF", "zr-", false},
        {"xzr-ABCDE", "zr-", false},
        {"zr-ABCDEF", "t:zr-", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_private_dir_name(c.name, c.prefix), c.matches) << c.name << " for " << c.prefix;
    }
}

// A lock file as a run leaves it; unlocked unless `held` is given, which
// then holds it (another open file, as another process would).
void put_lock(const fs::path& dir, int* held = nullptr) {
    fs::create_directories(dir);
    test::write_text(dir / std::string(private_dir_lock_name), "");
    // Without `held` the lock file exists but nobody locks it, which is the state a killed run
    // leaves, since the kernel drops a flock with its last descriptor.
    if (held == nullptr) return;
    *held = open((dir / std::string(private_dir_lock_name)).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(*held, 0);
    // flock belongs to the open file, not to the process, so this lock conflicts with one tried
    // through another open even inside this test. LOCK_NB makes a conflict fail instead of
    // hanging.
    ASSERT_EQ(flock(*held, LOCK_EX | LOCK_NB), 0);
}

// One level only, with files, directories and links alike; the set makes the order of the
// directory listing irrelevant.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(StalePrivateDirs, OnlyUnlockedOnesOfTheExactNameGo) {
    const test::TempDir dir;
    put_lock(dir / "zr-Ab3xYz");
    test::write_text(dir / "zr-Ab3xYz" / "ZRENCIMG.DJP", "a killed run's picture");
    int held = -1;
    put_lock(dir / "zr-HELD01", &held);
    fs::create_directory(dir / "zr-NOLOCK");
    put_lock(dir / "zr-1.0");
    put_lock(dir / "zr-ABCDEFG");
    put_lock(dir / "target");
    // The link has a matching name and leads to a directory with an unlocked lock file. Following
    // it would empty "target", which is checked separately below.
    fs::create_directory_symlink(dir / "target", dir / "zr-LINKED");
    put_lock(dir / "zr-SUBDIR");
    // An inner directory keeps the whole of "zr-SUBDIR", its lock file included, although its name
    // matches and no one holds it.
    fs::create_directory(dir / "zr-SUBDIR" / "inner");
    test::write_text(dir / "zr-FILE01", "");
    fs::create_directory(dir / "sub");
    put_lock(dir / "sub" / "zr-Others");

    // The argument is a path and the start of a name in one: its directory part says where to
    // look, so the matching "sub/zr-Others" one level down stays.
    remove_stale_private_dirs((dir / "zr-").string());
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"zr-HELD01", "zr-NOLOCK", "zr-1.0", "zr-ABCDEFG", "target",
                                                           "zr-LINKED", "zr-SUBDIR", "zr-FILE01", "sub"}));
    EXPECT_EQ(names_in(dir / "target"), std::set<std::string>{std::string(private_dir_lock_name)});
    EXPECT_EQ(names_in(dir / "zr-SUBDIR"), (std::set<std::string>{std::string(private_dir_lock_name), "inner"}));
    EXPECT_TRUE(fs::exists(dir / "sub" / "zr-Others"));

    // Once its holder lets go, the held one is stale too.
    close(held);
    remove_stale_private_dirs((dir / "zr-").string());
    EXPECT_FALSE(fs::exists(dir / "zr-HELD01"));
}

TEST(LockedPrivateDir, IsHeldWhileItsOwnerLivesAndRemovesTheStaleOnes) {
    const auto dir = test::TempDir::entered();
    const auto first = make_locked_private_dir("zr-");
    ASSERT_TRUE(first);
    EXPECT_TRUE(is_private_dir_name(first->path, "zr-")) << first->path;
    struct stat st {};
    ASSERT_EQ(stat(first->path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    EXPECT_EQ(names_in(first->path), std::set<std::string>{std::string(private_dir_lock_name)});
    const int other = open((first->path + "/" + std::string(private_dir_lock_name)).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // A second open of the lock file is refused the lock while `first` keeps its descriptor.
    // Closing `other` afterwards does not release the lock of `first`, as it would with fcntl
    // locks.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);

    const auto second = make_locked_private_dir("zr-");
    ASSERT_TRUE(second);
    EXPECT_TRUE(fs::exists(first->path));
    // Closing the descriptor only makes the directory stale; it is the making of `third` that
    // removes it.
    close(first->lock_fd);
    const auto third = make_locked_private_dir("zr-");
    ASSERT_TRUE(third);
    // The prefix has no directory part, so the returned paths are bare names and compare equal to
    // the directory's entries.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{second->path, third->path}));
    close(second->lock_fd);
    close(third->lock_fd);
}

TEST(LockedPrivateDir, FailsWithTheReasonWhereNoDirectoryCanBeMade) {
    const test::TempDir dir;
    // Cleared first, so that an ENOENT left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_FALSE(make_locked_private_dir((dir / "missing" / "zr-").string()));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace zr::host

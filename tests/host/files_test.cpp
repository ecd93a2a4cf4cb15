// Reading-side names are found with ASCII letters folded in the last path
// component only; exact names win. Inputs open only as regular files; the
// output's new file, links and private directories.
#include "host/files.h"
#include "host/cleanup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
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
    dir.write("PHOTO.RGB", "b");
    EXPECT_EQ(resolve_read_path("photo.rgb"), "photo.rgb");
    EXPECT_EQ(resolve_read_path("PHOTO.RGB"), "PHOTO.RGB");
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

// The new file takes the earlier file's mode exactly, or a new file's mode,
// and lies beside the target so that the rename stays on one file system.
TEST(CreateBeside, NewFileInTheTargetsDirectoryWithItsMode) {
    const auto dir = test::TempDir::entered();
    std::filesystem::create_directory("sub");
    dir.write("sub/old.jpg", "old");
    ASSERT_EQ(chmod("sub/old.jpg", 0640), 0);
    const mode_t mask = umask(022);
    for (const auto& [target, mode] : {std::pair{"sub/old.jpg", 0640}, std::pair{"sub/new.jpg", 0644}}) {
        std::string temp;
        std::FILE* f = create_beside(target, temp);
        ASSERT_NE(f, nullptr) << target;
        EXPECT_EQ(temp.rfind("sub/.zr-", 0), 0u) << temp;
        std::fputs("jpeg", f);
        ASSERT_TRUE(sync_and_close(f));
        struct stat st {};
        ASSERT_EQ(stat(temp.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode)) << target;
        ASSERT_TRUE(replace_file(temp, target));
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "jpeg");
    }
    umask(mask);
    errno = 0;
    std::string temp;
    EXPECT_EQ(create_beside("nodir/x.jpg", temp), nullptr);
    EXPECT_EQ(errno, ENOENT);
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

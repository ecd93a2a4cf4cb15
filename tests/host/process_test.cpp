// Where converters are looked for: beside the running program and in
// ../libexec/zr from it, then PATH as the shell reads it, the current
// directory only when PATH names it; and how a converter is started.
#include "host/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace zr::host {
namespace {

// The link names the test binary itself, so the result depends neither on the current directory
// nor on how the test was started.
std::string own_directory() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// Sets PATH (or unsets it) for one test, restoring it afterwards.
class PathVariable {
public:
    explicit PathVariable(const std::optional<std::string>& value) {
        // Copied before PATH is changed, because setenv and unsetenv may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv("PATH")) saved_ = old;
        if (value) {
            setenv("PATH", value->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }
    ~PathVariable() {
        if (saved_) {
            setenv("PATH", saved_->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }

private:
    // Empty when PATH was unset, which is not the same as an empty PATH: the destructor then
    // unsets it again instead of setting "".
    std::optional<std::string> saved_;
};

TEST(ProgramDirectories, InstallDirectoriesThenPathEntries) {
    const std::string own = own_directory();
    // Compared as text, so the ".." has to stay in the path unresolved.
    const std::string libexec = own + "/../libexec/zr";
    const struct {
        std::optional<std::string> path;
        std::vector<std::string> dirs;
    } cases[] = {
        {std::nullopt, {own, libexec}},
        {"", {own, libexec, "."}},
        {"/a:/b", {own, libexec, "/a", "/b"}},
        {"/a::b", {own, libexec, "/a", ".", "b"}},
        {":/a:", {own, libexec, ".", "/a", "."}},
        {".:rel/dir", {own, libexec, ".", "rel/dir"}},
    };
    for (const auto& c : cases) {
        // Lives for one case only, so PATH is restored before the next. An unset PATH adds no
        // directory, while an empty one is a single empty entry and adds ".".
        const PathVariable path(c.path);
        EXPECT_EQ(program_directories(), c.dirs) << c.path.value_or("<unset>");
    }
}

TEST(FindProgram, CurrentDirectoryOnlyWhenPathNamesIt) {
    const auto dir = test::TempDir::entered();
    dir.write("CONV.EXE", "#!/bin/sh\n");
    ASSERT_EQ(chmod("CONV.EXE", 0755), 0);
    std::filesystem::create_directory("bin");
    dir.write("bin/ONLYBIN.EXE", "#!/bin/sh\n");
    dir.write("bin/NOTEXEC.EXE", "");
    ASSERT_EQ(chmod("bin/ONLYBIN.EXE", 0755), 0);
    {
        // CONV.EXE is executable and lies in the current directory, yet this PATH does not name
        // that directory. NOTEXEC.EXE is in a listed directory but never gets an execute bit.
        const PathVariable path("/nonexistent:bin");
        EXPECT_FALSE(find_program("CONV.EXE"));
        EXPECT_EQ(find_program("ONLYBIN.EXE"), "bin/ONLYBIN.EXE");
        EXPECT_FALSE(find_program("NOTEXEC.EXE"));
    }
    // "/nonexistent:" ends in an empty entry and "::" consists of three, each standing for the
    // current directory, so all three values give the same "./CONV.EXE".
    for (const std::string p : {".", "/nonexistent:", "::"}) {
        const PathVariable path(p);
        EXPECT_EQ(find_program("CONV.EXE"), "./CONV.EXE") << p;
    }
    const PathVariable unset(std::nullopt);
    EXPECT_FALSE(find_program("CONV.EXE"));
}

TEST(RunAndWait, ExitCodeDecidesTheOutcome) {
    const auto dir = test::TempDir::entered();
    dir.write("OK.EXE", "#!/bin/sh\n[ \"$1\" = DJ505JC ] && exit 0\nexit 5\n");
    ASSERT_EQ(chmod("OK.EXE", 0755), 0);
    const PathVariable path(".");
    // The script sees "DJ505JC" as $1, so the list's first element takes the place of argv[0] and
    // the real arguments start at the second. Exit code 5 and a program that is not found give the
    // same outcome.
    EXPECT_EQ(run_and_wait("OK.EXE", {"", "DJ505JC"}), ChildOutcome::succeeded);
    EXPECT_EQ(run_and_wait("OK.EXE", {"", "other"}), ChildOutcome::failed);
    EXPECT_EQ(run_and_wait("MISSING.EXE", {""}), ChildOutcome::failed);
}

// The converter leads a process group of its own (an abort ends it with
// whatever it starts), and SIGPIPE, which this process may ignore, has its
// default action there.
TEST(RunAndWait, ConverterLeadsItsOwnGroupWithTheDefaultSigpipe) {
    const auto dir = test::TempDir::entered();
    // $$ is the shell's own process number, so the files describe the converter and not cat or
    // grep. Those two need full paths because PATH is only "." here.
    dir.write("LOOK.EXE", "#!/bin/sh\n/bin/cat /proc/$$/stat > stat.txt\n/bin/grep SigIgn /proc/$$/status > ignored.txt\n");
    ASSERT_EQ(chmod("LOOK.EXE", 0755), 0);
    const PathVariable path(".");
    struct sigaction ignore {}, previous {};
    // An ignored signal stays ignored across exec, so unless it is reset for the child the
    // converter would inherit this setting.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous);
    const ChildOutcome outcome = run_and_wait("LOOK.EXE", {""});
    // Restored before the first assertion, since a failing ASSERT returns from the test and would
    // leave SIGPIPE ignored for the tests after it.
    sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_EQ(outcome, ChildOutcome::succeeded);

    // pid (comm) state ppid pgrp ...
    std::istringstream stat(test::read_text(dir / "stat.txt"));
    long pid = 0;
    std::string comm;
    std::string state;
    long ppid = 0;
    long group = 0;
    // Splitting at blanks works because the program's name, shown in parentheses, contains none; a
    // space in it would shift every later field.
    stat >> pid >> comm >> state >> ppid >> group;
    EXPECT_EQ(ppid, getpid());
    // A group leader's group number equals its process number, so a signal sent to that group
    // reaches the converter and its children but not this process.
    EXPECT_EQ(group, pid);
    EXPECT_NE(group, getpgrp());

    std::istringstream status(test::read_text(dir / "ignored.txt"));
    std::string label;
    std::string mask;
    status >> label >> mask;
    const unsigned long long ignored = std::stoull(mask, nullptr, 16);
    // Signal n is bit n - 1 of the hexadecimal mask: SIGPIPE is 13 on common Linux systems, so bit
    // 12, 0x1000, must be clear.
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0U) << mask;
}

}  // namespace
}  // namespace zr::host

// zr under resource limits: address space (from the least at which it
// starts at all up to 512 MiB), open files and processes, on one thread
// and on all, in every mode. Each run either gives the bytes of a run
// without limits or ends with exit code 1 and a clear message, the memory
// error in its exact bytes, and leaves the directory as it found it (an
// earlier output included); never an abort or a signal.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "scenes.h"

namespace zr::e2e {
namespace {

constexpr rlim_t mib = rlim_t{1} << 20;

struct Mode {
    const char* name;
    std::vector<std::string> options;
};

const std::vector<Mode> modes = {
    {"s1", {"-s1"}}, {"s2", {"-s2"}}, {"s4", {"-s4"}}, {"b", {"-b"}},
    {"two_pass", {"-2"}}, {"restarts", {"-r"}}, {"preview", {"-p"}}, {"grey_all", {"-b", "-2", "-r", "-p"}},
};

// One thread, and the default count.
const std::vector<std::optional<std::string>> thread_settings = {"1", std::nullopt};

struct Limit {
    int resource;
    rlim_t value;
};

std::string describe(const Limit& limit) {
    switch (limit.resource) {
        case RLIMIT_AS: return "RLIMIT_AS " + std::to_string(limit.value / mib) + " MiB";
        case RLIMIT_NOFILE: return "RLIMIT_NOFILE " + std::to_string(limit.value);
        default: return "RLIMIT_NPROC " + std::to_string(limit.value);
    }
}

const std::string memory_message = "入力領域用ﾒﾓﾘ不足";

// An image in a directory of its own, and what zr makes of it without limits.
class LimitedRuns {
public:
    LimitedRuns(const Image& image, const std::vector<Mode>& run_modes) : image_(image) {
        // Others may write here: the process-limited runs drop root.
        fs::permissions(dir_.path(), fs::perms::all);
        write_rgb_input(dir_.path(), "A", image);
        for (const Mode& mode : run_modes) {
            for (const auto& threads : thread_settings) {
                const RunResult r = run(mode, threads, {});
                EXPECT_EQ(r.exit_code, 0) << mode.name << r.out << r.err;
                Reference& ref = references_[key(mode, threads)];
                ref.bytes = read_file(dir_ / "OUT.JPG");
                EXPECT_TRUE(split_time_line(r.out, &ref.console)) << show(r.out);
            }
        }
        write_earlier();
        before_ = list_dir(dir_.path());
    }

    // Runs zr under the limit and checks what it did; true when it encoded.
    bool check(const Mode& mode, const std::optional<std::string>& threads, const Limit& limit) {
        const std::string what = std::string(mode.name) + " threads=" + threads.value_or("default") + " " +
                                 describe(limit);
        const RunResult r = run(mode, threads, limit);
        const Reference& ref = references_[key(mode, threads)];
        // The user's other processes, anywhere on the machine, count against
        // its process limit: the program may not have started at all.
        if (limit.resource == RLIMIT_NPROC && r.exit_code == 127 && r.out.empty()) return false;
        EXPECT_EQ(r.signal, 0) << what << "\n" << show(r.err);
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << what << "\n" << show(r.err);
        if (r.exit_code == 0) {
            std::string console;
            EXPECT_TRUE(split_time_line(r.out, &console)) << what;
            EXPECT_EQ(show(console), show(ref.console)) << what;
            EXPECT_TRUE(holds(dir_ / "OUT.JPG", ref.bytes)) << what;
            EXPECT_EQ(list_dir(dir_.path()), before_) << what;
            write_earlier();
            return true;
        }
        EXPECT_EQ(r.exit_code, 1) << what << "\n" << show(r.out) << show(r.err);
        // Up to the size line the console is the full run's.
        const std::string size = size_line(image_.width, image_.height);
        const std::string up_to_size = ref.console.substr(0, ref.console.find(size) + size.size());
        if (r.out.find(sjis(memory_message)) != std::string::npos) {
            // Refused before the output is announced: the memory error.
            EXPECT_EQ(show(r.out), show(up_to_size + error_line(memory_message))) << what;
            EXPECT_EQ(show(r.err), show(bell_text)) << what;
        } else {
            // Any other refusal names itself: an error line or a disk error.
            const bool names_it = r.out.find(sjis("[ZRｴﾗｰ] ")) != std::string::npos ||
                                  r.err.find(sjis("[ﾃﾞｨｽｸｴﾗｰ]: ")) != std::string::npos;
            EXPECT_TRUE(names_it) << what << "\n" << show(r.out) << show(r.err);
        }
        EXPECT_EQ(list_dir(dir_.path()), before_) << what;
        EXPECT_TRUE(holds(dir_ / "OUT.JPG", earlier_)) << what;
        return false;
    }

private:
    struct Reference {
        Bytes bytes;
        std::string console;  // without the time line
    };

    // An earlier output that the unprivileged user may replace too.
    void write_earlier() {
        earlier_ = write_earlier_output(dir_ / "OUT.JPG");
        fs::permissions(dir_ / "OUT.JPG", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                              fs::perms::group_write | fs::perms::others_read |
                                              fs::perms::others_write);
    }

    static std::string key(const Mode& mode, const std::optional<std::string>& threads) {
        return std::string(mode.name) + "/" + threads.value_or("");
    }

    RunResult run(const Mode& mode, const std::optional<std::string>& threads, const std::optional<Limit>& limit) {
        RunOptions opts = zr_options(dir_, {{"ZR_THREADS", threads}});
        if (limit) {
            if (limit->resource == RLIMIT_NPROC) {
                opts.as_nobody = true;
                // The leak check at the end needs a thread of its own.
                if (test::built_with_address_sanitizer) opts.env["ASAN_OPTIONS"] = "detect_leaks=0";
            }
            opts.limits.push_back({limit->resource, limit->value});
        }
        std::vector<std::string> args = mode.options;
        args.insert(args.end(), {"A", "OUT.JPG"});
        return run_program(zr_exe(), args, opts);
    }

    TempDir dir_;
    Image image_;
    std::map<std::string, Reference> references_;
    Bytes earlier_;
    std::set<std::string> before_;
};

// The least value of the limit (in units of `unit`) under which zr gets as
// far as its banner: below it the loader already fails.
rlim_t least_that_starts(int resource, rlim_t unit) {
    TempDir dir;
    for (rlim_t value = 1; value <= 64; ++value) {
        RunOptions opts = zr_options(dir);
        opts.limits.push_back({resource, value * unit});
        if (run_program(zr_exe(), {}, opts).out.rfind(banner(), 0) == 0) return value;
    }
    ADD_FAILURE() << "zr never started with a limit of 64";
    return 64;
}

std::vector<Limit> address_space_limits(rlim_t least) {
    std::vector<rlim_t> sizes = {least, least + 1, least + 2, least + 4, least + 8, least + 16,
                                 32, 48, 64, 96, 128, 192, 256, 384, 512};
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    std::vector<Limit> limits;
    for (rlim_t size : sizes) {
        if (size >= least) limits.push_back({RLIMIT_AS, size * mib});
    }
    return limits;
}

// A picture with edges and ramps, big enough for many bands and threads.
Image medium_image() { return shapes(1536, 1024); }

// The runs of every mode and thread setting under each limit; how many encoded.
void check_table(LimitedRuns& runs, const std::vector<Limit>& limits) {
    int encoded = 0;
    int refused = 0;
    for (const Limit& limit : limits) {
        for (const Mode& mode : modes) {
            for (const auto& threads : thread_settings) (runs.check(mode, threads, limit) ? encoded : refused) += 1;
        }
    }
    std::cout << encoded << " runs encoded, " << refused << " refused cleanly\n";
}

bool address_space_applies() {
    if (!test::built_with_address_sanitizer) return true;
    std::cout << "AddressSanitizer needs a vast address space: RLIMIT_AS is not applied in this build\n";
    return false;
}

TEST(UnderLimits, AddressSpaceFromTheLeastThatStartsUpTo512MiB) {
    if (!address_space_applies()) GTEST_SKIP() << "no RLIMIT_AS under AddressSanitizer";
    const rlim_t least = least_that_starts(RLIMIT_AS, mib);
    std::cout << "zr starts from " << least << " MiB of address space\n";
    LimitedRuns runs(medium_image(), modes);
    check_table(runs, address_space_limits(least));
}

TEST(UnderLimits, FewOpenFiles) {
    LimitedRuns runs(medium_image(), modes);
    std::vector<Limit> limits;
    const rlim_t least = least_that_starts(RLIMIT_NOFILE, 1);
    std::cout << "zr starts from " << least << " open files\n";
    for (rlim_t files : {least, least + 1, least + 2, least + 3, least + 5, rlim_t{16}}) {
        // The sanitizers' checks open descriptors of their own (a pipe to
        // probe memory): with none to spare they report faults that are not.
        if (test::built_with_address_sanitizer && files < 16) continue;
        limits.push_back({RLIMIT_NOFILE, files});
    }
    if (test::built_with_address_sanitizer) std::cout << "sanitizer build: only 16 open files and more\n";
    check_table(runs, limits);
}

TEST(UnderLimits, FewProcessesAsAnUnprivilegedUser) {
    if (geteuid() == 0 && getpwnam("nobody") == nullptr) GTEST_SKIP() << "root, and no user nobody to run as";
    LimitedRuns runs(medium_image(), modes);
    std::vector<Limit> limits;
    for (rlim_t processes : {1, 2, 3, 4, 8}) limits.push_back({RLIMIT_NPROC, processes});
    check_table(runs, limits);
}

// 24 megapixels of a photograph, tiled: the band memory of all threads is
// then tens of megabytes.
TEST(UnderLimits, TwentyFourMegapixels) {
    if (!address_space_applies()) GTEST_SKIP() << "no RLIMIT_AS under AddressSanitizer";
    const Image photo = chelsea();
    Image big;
    big.width = 6000;
    big.height = 4000;
    big.rgb.resize(static_cast<std::size_t>(big.width) * big.height * 3);
    for (int y = 0; y < big.height; ++y) {
        for (int x = 0; x < big.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                big.rgb[static_cast<std::size_t>((y * big.width + x) * 3 + c)] =
                    photo.at(x % photo.width, y % photo.height, c);
            }
        }
    }
    const Mode mode{"s2", {"-s2"}};
    LimitedRuns runs(big, {mode});
    int encoded = 0;
    for (rlim_t size : {10, 20, 30, 45, 60, 90, 200}) encoded += runs.check(mode, std::nullopt, {RLIMIT_AS, size * mib});
    // Threads that cannot all start are fewer threads, not a failure.
    EXPECT_GE(encoded, 5);
}

// Memory that runs out after the output was created (every allocation
// failing from then on) is never asked for: the scan, its joins and the
// close use only what was obtained before, so the run ends as it would
// have, with the same bytes and console.
TEST(AfterTheOutput, NoMemoryIsAskedForOnceTheOutputIsOpen) {
    // The sanitizers' allocator comes first in every process; a preloaded
    // one cannot stand in for it.
    if (test::built_with_address_sanitizer) GTEST_SKIP() << "no preloaded allocator under AddressSanitizer";
    TempDir dir;
    write_rgb_input(dir.path(), "A", medium_image());
    for (const Mode& mode : {Mode{"s2", {"-s2"}}, Mode{"two_pass", {"-2"}}, Mode{"restarts", {"-r", "-s1"}}}) {
        for (const auto& threads : thread_settings) {
            const std::string what = std::string(mode.name) + " threads=" + threads.value_or("default");
            std::vector<std::string> args = mode.options;
            args.insert(args.end(), {"A", "OUT.JPG"});
            const RunResult free_run = run_program(zr_exe(), args, zr_options(dir, {{"ZR_THREADS", threads}}));
            ASSERT_EQ(free_run.exit_code, 0) << what;
            const Bytes expected = read_file(dir / "OUT.JPG");
            std::string expected_console;
            ASSERT_TRUE(split_time_line(free_run.out, &expected_console)) << what;
            const Bytes earlier = write_earlier_output(dir / "OUT.JPG");
            const auto before = list_dir(dir.path());
            RunOptions opts = zr_options(dir, {{"ZR_THREADS", threads}, {"LD_PRELOAD", ZR_FAILING_NEW}});
            const RunResult r = run_program(zr_exe(), args, opts);
            EXPECT_EQ(r.signal, 0) << what << "\n" << show(r.err);
            EXPECT_EQ(r.exit_code, 0) << what << "\n" << show(r.out) << show(r.err);
            std::string console;
            EXPECT_TRUE(split_time_line(r.out, &console)) << what;
            EXPECT_EQ(show(console), show(expected_console)) << what;
            EXPECT_EQ(show(r.err), show(free_run.err)) << what;
            EXPECT_EQ(list_dir(dir.path()), before) << what;
            EXPECT_TRUE(holds(dir / "OUT.JPG", expected)) << what;
            EXPECT_FALSE(holds(dir / "OUT.JPG", earlier)) << what;
        }
    }
}

}  // namespace
}  // namespace zr::e2e

// Whole encodes against recorded digests: for every scenario (image, options,
// and how the run ends) the SHA-256 of the JPEG, of the console bytes and of
// standard error, the exit code and the files left must be those the
// reference build gave, at every thread count. The reference is
// fixtures/encode_digests.txt, made by running this test with
// ZR_RECORD_DIGESTS=<file> against the build that defines the output.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "console_text.h"
#include "harness.h"
#include "images.h"

namespace zr::e2e {
namespace {

// Hashes in one call and returns lower-case hex, 64 characters for SHA-256. The length is passed
// explicitly, so NUL bytes inside a JPEG count like others. A failing digest call throws, so a
// half-filled buffer can't end up in a recorded line.
std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("EVP_Digest failed");
    }
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Tiles of flat colour, ramps, stripes and noise of several strengths, so
// that the coder meets long zero runs, end-of-block, large values and every
// magnitude. Drawn from mt19937's raw output, which the standard fixes.
Image textured(int width, int height, uint32_t seed) {
    // The pixels depend on the seed and on the exact sequence of draws below. Adding, dropping or
    // reordering one changes the image and with it the recorded digests of the scenarios that use
    // it.
    std::mt19937 engine(seed);
    const auto random = [&engine] { return static_cast<uint32_t>(engine()); };
    Image img;
    img.width = width;
    img.height = height;
    img.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    constexpr int tile_w = 24;
    constexpr int tile_h = 20;
    for (int ty = 0; ty < height; ty += tile_h) {
        for (int tx = 0; tx < width; tx += tile_w) {
            const uint32_t kind = random() % 5;
            // A braced list evaluates its elements left to right, so the three draws go to red,
            // green and blue in a fixed order; function arguments would not give that guarantee.
            const int base[3] = {static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                                 static_cast<int>(random() % 256)};
            // Ranges over 1..255, so the modulo in the noise case never divides by zero. It is
            // drawn for kinds that ignore it too, which keeps the draws ahead of a tile's pixels
            // at five.
            const int amplitude = 1 + static_cast<int>(random() % 255);
            for (int y = ty; y < std::min(height, ty + tile_h); ++y) {
                for (int x = tx; x < std::min(width, tx + tile_w); ++x) {
                    for (int c = 0; c < 3; ++c) {
                        int v = base[c];
                        switch (kind) {
                            case 0: break;
                            // Rises 5 per column and falls 3, 6 or 9 per row depending on the
                            // channel. Within a 24 x 20 tile that spans +115 to -171, and the
                            // clamp below flattens what leaves 0..255.
                            case 1: v += (x - tx) * 5 - (y - ty) * 3 * (c + 1); break;
                            // Diagonal stripes three pixels wide: x + y of 0..2 keeps the base
                            // colour, 3..5 takes its complement, 6..8 the base again.
                            case 2: v = ((x + y) / 3) % 2 == 0 ? v : 255 - v; break;
                            // Noise centred near zero, drawn anew for each channel: amplitude 100
                            // gives offsets of -50..49, amplitude 1 gives none.
                            case 3: v += static_cast<int>(random() % static_cast<uint32_t>(amplitude)) - amplitude / 2; break;
                            default: v = static_cast<int>(random() % 256); break;
                        }
                        img.rgb[static_cast<std::size_t>((y * width + x) * 3 + c)] =
                            static_cast<uint8_t>(std::clamp(v, 0, 255));
                    }
                }
            }
        }
    }
    return img;
}

// Each image is made once per process: every scenario and thread count
// writes the same one.
const Image& textured_once(int width, int height, uint32_t seed) {
    // Inserting into a std::map does not move existing nodes, so references returned earlier stay
    // valid as more images are added. The map has no lock, so calls must come from one thread.
    static std::map<std::tuple<int, int, uint32_t>, Image> made;
    const auto key = std::make_tuple(width, height, seed);
    auto at = made.find(key);
    if (at == made.end()) at = made.emplace(key, textured(width, height, seed)).first;
    return at->second;
}

// Selects how run_scenario launches zr: directly, under prlimit, or on a pseudo-terminal.
enum class Ending { plain, file_size_limit, terminal_keys };

// A recipe that is replayed for several thread counts, so write_inputs must produce the same files
// on repeated calls. The name is the key in the digest file: it has to be unique, contain no space
// and not start with '#'.
struct Scenario {
    std::string name;
    std::function<void(const fs::path&)> write_inputs;
    std::vector<std::string> args;
    Environment env;
    Ending ending = Ending::plain;
    long file_size_limit = 0;  // bytes, for Ending::file_size_limit
    std::string keys;          // typed before the run, for Ending::terminal_keys
};

// What one run left behind, reduced to text that can be compared and stored.
struct Observed {
    int exit_code = -1;
    std::string jpeg;  // digest of A.JPG, "-" when there is none
    std::string out;   // digest of standard output (the terminal's screen) without the time line
    std::string err;
    std::string files;

    // This is also the format of a recorded line after the scenario name, so changing the fields
    // or their order invalidates the fixture.
    std::string line() const { return std::to_string(exit_code) + " " + jpeg + " " + out + " " + err + " " + files; }
};

// The harness's options with the scenario's environment and this thread
// count (none: zr's default).
RunOptions options_in(const TempDir& dir, const Scenario& s, const std::string& threads) {
    Environment env = {{"ZR_THREADS", threads.empty() ? std::nullopt : std::optional<std::string>(threads)}};
    // Applied after ZR_THREADS, so a scenario that set that variable itself would override the
    // thread count under test.
    for (const auto& [key, value] : s.env) env[key] = value;
    RunOptions opts = zr_options(dir, env);
    // A sanitizer build of zr reads its settings (suppressions) from there.
    if (const char* tsan = std::getenv("TSAN_OPTIONS")) opts.env["TSAN_OPTIONS"] = tsan;
    return opts;
}

// zr on a pseudo-terminal that is already in raw mode, with the keys
// waiting in its input: each poll then takes the next key, so the abort
// lands at a fixed poll whatever the timing.
RunResult run_on_raw_terminal(const TempDir& dir, const Scenario& s, const std::string& threads) {
    RunOptions opts = options_in(dir, s, threads);
    opts.terminal = true;
    opts.raw_terminal = true;
    opts.typed_ahead = s.keys;
    return run_program(zr_exe(), s.args, opts);
}

// Runs the scenario in a fresh directory, so no earlier output can affect the file list. The
// checks inside are EXPECTs because gtest's ASSERT macros need a function returning void.
Observed run_scenario(const Scenario& s, const std::string& threads) {
    TempDir dir;
    s.write_inputs(dir.path());
    RunResult r;
    switch (s.ending) {
        case Ending::plain:
        case Ending::file_size_limit: {
            const RunOptions opts = options_in(dir, s, threads);
            std::string program = zr_exe();
            std::vector<std::string> args = s.args;
            if (s.ending == Ending::file_size_limit) {
                // Builds for example `prlimit --fsize=30720 zr -q95 A`. The path of zr must go
                // into the arguments before program is replaced on the next line.
                args.insert(args.begin(), {"--fsize=" + std::to_string(s.file_size_limit), program});
                program = "/usr/bin/prlimit";
            }
            r = run_program(program, args, opts);
            break;
        }
        case Ending::terminal_keys:
            r = run_on_raw_terminal(dir, s, threads);
            break;
    }
    EXPECT_FALSE(r.timed_out) << s.name;
    EXPECT_EQ(r.signal, 0) << s.name;
    Observed o;
    o.exit_code = r.exit_code;
    // A missing file gives "-", which stays distinct from the digest of an empty one.
    o.jpeg = fs::exists(dir / "A.JPG") ? sha256(read_text(dir / "A.JPG")) : "-";
    std::string out = r.out;
    std::string before;
    // The elapsed time differs from run to run, so that line is cut off before hashing. A run that
    // ends without it is hashed whole.
    if (split_time_line(out, &before)) out = before;
    o.out = sha256(out);
    o.err = sha256(r.err);
    // list_dir yields a sorted set, so the joined list, such as "A.DJP,A.JPG", does not depend on
    // directory order.
    for (const std::string& name : list_dir(dir.path())) o.files += (o.files.empty() ? "" : ",") + name;
    if (o.files.empty()) o.files = "-";
    return o;
}

// Inputs --------------------------------------------------------------------

std::function<void(const fs::path&)> rgb_input(std::function<Image()> make) {
    // The image is made when the inputs are written, not when the scenario is built; the scenario
    // holds just the callable.
    return [make](const fs::path& dir) {
        write_rgb_input(dir, "A", make());
        write_text(dir / "A.doc", "A comment line.\r\nAnd another.\x1a");
    };
}

std::function<void(const fs::path&)> djp_input(std::function<Image()> make) {
    return [make](const fs::path& dir) { write_file(dir / "A.DJP", djp_bytes(make())); };
}

// The raster cut after `keep` bytes.
std::function<void(const fs::path&)> short_rgb_input(std::function<Image()> make, std::size_t keep) {
    return [make, keep](const fs::path& dir) {
        // The sidecar still announces the full size, so the shortage is in the raster alone. keep
        // must not exceed the raster's length, or the end iterator would lie outside it.
        const Image img = make();
        write_file(dir / "A.RGB", Bytes(img.rgb.begin(), img.rgb.begin() + static_cast<std::ptrdiff_t>(keep)));
        write_ipr(dir / "A.IPR", img.width, img.height);
    };
}

// Applied to the photograph and to the random images of all sizes. A row's options become part of
// the scenario name, so a new or changed row needs newly recorded digests.
const std::vector<std::vector<std::string>> every_mode = {
    {},
    {"-s1"},
    {"-s4"},
    {"-b"},
    {"-q1"},
    {"-q75"},
    {"-q95"},
    {"-q100"},
    {"-r"},
    {"-2"},
    {"-p"},
    {"-c"},
    {"-i"},
    {"-2", "-r"},
    {"-s4", "-2", "-r", "-q95"},
    {"-b", "-2", "-r", "-q100"},
    {"-s1", "-q100", "-r"},
    {"-p", "-i", "-c", "-2", "-s1"},
    {"-b", "-s4", "-q1", "-p80"},
    {"-q75", "-s4", "-r"},
};

// A shorter list for the large image, where a run costs more.
const std::vector<std::vector<std::string>> large_image_modes = {
    {},          {"-s1"}, {"-s4"}, {"-b"}, {"-q95"}, {"-q100", "-s1"}, {"-q75", "-r"}, {"-q75", "-2"},
    {"-2", "-r", "-s4"}, {"-q75", "-p", "-i"},
};

std::string mode_name(const std::vector<std::string>& mode) {
    // {"-2", "-r"} becomes "-2-r". An empty mode gets a name of its own, so it doesn't end up as
    // the bare image name.
    std::string name;
    for (const auto& a : mode) name += a;
    return name.empty() ? "-default" : name;
}

// A run of `zr MODE... A` on the inputs written.
Scenario run_on_a(const std::string& name, std::function<void(const fs::path&)> write_inputs,
                  std::vector<std::string> mode) {
    Scenario s;
    s.name = name;
    s.write_inputs = std::move(write_inputs);
    s.args = std::move(mode);
    // The bare name comes after the options and leads to the output A.JPG, the file run_scenario
    // digests.
    s.args.push_back("A");
    return s;
}

std::vector<Scenario> modes_of(const std::string& image, std::function<Image()> make,
                               const std::vector<std::vector<std::string>>& modes) {
    std::vector<Scenario> list;
    for (const auto& mode : modes) list.push_back(run_on_a(image + mode_name(mode), rgb_input(make), mode));
    return list;
}

Image large() { return textured_once(1299, 971, 7); }

std::vector<Scenario> large_scenarios() {
    std::vector<Scenario> list = modes_of("large", large, large_image_modes);
    Scenario djp;
    djp.name = "large-djp-s4";
    djp.write_inputs = djp_input(large);
    // Set by hand because run_on_a would append the bare name "A" instead of the DJP file.
    djp.args = {"-s4", "-q80", "A.DJP"};
    list.push_back(djp);
    Scenario user = run_on_a("large-user-i", rgb_input(large), {"-i"});
    user.env = {{"ZR_USER", "tester"}};
    list.push_back(user);
    return list;
}

// Runs that end early: a short input, a write refused at a buffer flush,
// keys typed on the terminal.
std::vector<Scenario> short_input_scenarios() {
    std::vector<Scenario> list;
    // A row is 3897 bytes. The cuts below leave the last row 5 bytes short, stop 17 bytes into row
    // 500 counted from zero, stop inside the first row, and end exactly after 512 rows.
    const std::size_t row = 1299 * 3;
    const std::size_t whole = row * 971;
    const std::vector<std::pair<std::string, std::size_t>> cuts = {
        {"last-row-part", whole - 5}, {"mid-band", row * 500 + 17}, {"first-row", 100}, {"band-edge", row * 512}};
    for (const auto& [label, keep] : cuts) {
        for (const auto& mode : std::vector<std::vector<std::string>>{{}, {"-2", "-r"}, {"-s4"}, {"-p", "-r"}, {"-2", "-p"}}) {
            list.push_back(run_on_a("short-" + label + mode_name(mode), short_rgb_input(large, keep), mode));
        }
    }
    // Height 16 is the tallest that runs in quiet mode. The cut keeps 1800 of 1920 bytes, so
    // exactly the last row is missing.
    list.push_back(run_on_a("short-quiet", short_rgb_input([] { return textured_once(40, 16, 3); }, 40 * 3 * 15), {}));
    return list;
}

std::vector<Scenario> file_size_scenarios() {
    std::vector<Scenario> list;

    // The first two limits are one byte apart, so they catch a change in how output is split into
    // writes around that size.
    for (const long limit : {30720L, 30721L, 100000L, 200000L}) {
        for (const auto& mode :
             std::vector<std::vector<std::string>>{
                 {"-q95"}, {"-q95", "-2", "-r", "-s1"}, {"-q95", "-p", "-i"}, {"-q95", "-2", "-p"}}) {
            Scenario s = run_on_a("fsize-" + std::to_string(limit) + mode_name(mode), rgb_input(large), mode);
            // The limit takes effect only together with this ending; run_scenario ignores it for
            // the others.
            s.ending = Ending::file_size_limit;
            s.file_size_limit = limit;
            list.push_back(s);
        }
    }

    return list;
}

std::vector<Scenario> typed_key_scenarios() {
    std::vector<Scenario> list;
    // Since a poll takes one key, the number of filler keys fixes where the escape arrives: 40 of
    // them put it at poll 41. A change in how often zr polls shifts these aborts and their
    // digests.
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> typed = {
        {"first-poll", {}, "\033"},
        {"third-poll", {"-s4"}, "xy\033"},
        {"counting-pass", {"-2"}, std::string(40, 'x') + "\033"},
        {"coding-pass", {"-2", "-r"}, std::string(130, 'x') + "\033"},
        {"thumbnail", {"-p"}, std::string(10, 'x') + "\033"},
        {"after-thumbnail", {"-p", "-s4"}, std::string(975, 'x') + "\033"},
        {"scan-first-after-thumbnail", {"-p"}, std::string(971, 'x') + "\033"},
        {"scan-late-after-thumbnail", {"-p", "-s1", "-r"}, std::string(1071, 'x') + "\033"},
        {"counting-after-thumbnail", {"-2", "-p"}, std::string(975, 'x') + "\033"},
        {"coding-after-thumbnail", {"-2", "-p", "-r"}, std::string(1035, 'x') + "\033"},
    };
    for (const auto& [label, mode, keys] : typed) {
        Scenario s = run_on_a("esc-" + label, rgb_input(large), mode);
        s.ending = Ending::terminal_keys;
        s.keys = keys;
        list.push_back(s);
    }
    Scenario quiet_keys = run_on_a("esc-quiet", rgb_input([] { return textured_once(40, 16, 5); }), {"-p"});
    quiet_keys.ending = Ending::terminal_keys;
    // The image is 16 rows high, hence quiet mode, and the escape is the 18th key.
    quiet_keys.keys = std::string(17, 'x') + "\033";
    list.push_back(quiet_keys);
    return list;
}

// Becomes one gtest case. It stores a function rather than a list, so the scenarios are built when
// the case runs and not while tests are being registered.
struct Group {
    std::string name;
    std::function<std::vector<Scenario>()> scenarios;
};

// gtest finds this by argument lookup and prints the name instead of the object's raw bytes.
void PrintTo(const Group& g, std::ostream* os) { *os << g.name; }

std::vector<Group> groups() {
    std::vector<Group> list;
    list.push_back({"Photograph", [] { return modes_of("chelsea", chelsea, every_mode); }});
    const std::vector<std::pair<int, int>> sizes = {{1, 1},   {7, 9},   {17, 33}, {250, 3}, {3, 250},
                                                    {1203, 5}, {5, 1203}, {64, 48}, {333, 77}};
    for (const auto& [w, h] : sizes) {
        const std::string name = std::to_string(w) + "x" + std::to_string(h);
        list.push_back({"Random" + name, [w = w, h = h, name] {
                            // The init-captures turn the structured bindings into ordinary
                            // variables, which the inner lambda can then capture. The seed mixes
                            // both sides, so 3x250 (24007) and 250x3 (1979753) get different
                            // textures.
                            return modes_of("random" + name,
                                            [w, h] { return textured_once(w, h, static_cast<uint32_t>(w * 7919 + h)); },
                                            every_mode);
                        }});
    }
    list.push_back({"LargeImage", large_scenarios});
    list.push_back({"ShortInput", short_input_scenarios});
    list.push_back({"FileSizeLimit", file_size_scenarios});
    list.push_back({"TypedKeys", typed_key_scenarios});
    return list;
}

// Splits at the first space: the name is the key, and the rest must equal Observed::line(). A
// repeated name takes its last line. An unreadable file gives an empty table, which the test
// reports as missing digests.
std::map<std::string, std::string> recorded_digests() {
    std::ifstream in(std::string(ZR_FIXTURES_DIR) + "/encode_digests.txt");
    std::map<std::string, std::string> table;
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
        table[line.substr(0, space)] = line.substr(space + 1);
    }
    return table;
}

class RecordedEncodes : public ::testing::TestWithParam<Group> {};

TEST_P(RecordedEncodes, MatchAtEveryThreadCount) {
    const std::vector<Scenario> scenarios = GetParam().scenarios();
    if (const char* record = std::getenv("ZR_RECORD_DIGESTS")) {
        // Groups are separate tests, so appending keeps the lines of the groups before. Recording
        // runs zr at its default thread count and compares nothing.
        std::ofstream out(record, std::ios::app);
        for (const Scenario& s : scenarios) out << s.name << " " << run_scenario(s, "").line() << "\n";
        return;
    }
    const auto table = recorded_digests();
    for (const Scenario& s : scenarios) {
        const auto expected = table.find(s.name);
        // Has to be fatal, because the iterator is dereferenced below.
        ASSERT_NE(expected, table.end()) << "no recorded digests for " << s.name;
        for (const std::string threads : {"1", "2", "3", "8"}) {
            EXPECT_EQ(run_scenario(s, threads).line(), expected->second) << s.name << " with ZR_THREADS=" << threads;
        }
    }
}

// groups() is evaluated at registration. gtest requires the names to be unique and made of
// letters, digits or underscores, which forms like "Random17x33" satisfy.
INSTANTIATE_TEST_SUITE_P(Scenarios, RecordedEncodes, ::testing::ValuesIn(groups()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zr::e2e

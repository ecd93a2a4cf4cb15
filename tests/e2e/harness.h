// End-to-end harness: the isolated copy of zr and the runs of it (on the
// shared child-process runner), file helpers and the Shift-JIS conversion
// of expected console texts.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace zr::e2e {

namespace fs = std::filesystem;

using test::Bytes;
using test::Child;
using test::Environment;
using test::read_file;
using test::read_text;
using test::run_program;
using test::RunOptions;
using test::RunResult;
using test::TempDir;
using test::write_file;
using test::write_text;

// The zr under test: a copy of the built executable, alone in a directory
// of its own, so that no converter lies beside it unless a test puts one
// there. Made once per test process.
std::string zr_exe();

// The built zr in the build tree, with the converters built beside it.
std::string built_zr_exe();

// A private copy of the built zr in dir; returns its path.
fs::path copy_zr_to(const fs::path& dir);

// Directory of the bundled sample images.
fs::path samples_dir();

// The options run_zr uses: started in dir, an environment holding only PATH
// (an empty directory made for the purpose), ZR_THREADS and ZR_SIMD when the
// suite itself runs with them, plus env's additions.
RunOptions zr_options(const TempDir& dir, const Environment& env = {});

// Runs zr in dir with zr_options.
RunResult run_zr(const TempDir& dir, const std::vector<std::string>& args, const Environment& env = {},
                 std::optional<std::string> stdin_bytes = std::nullopt);

// The same, started in cwd (a directory inside dir or elsewhere).
RunResult run_zr_at(const TempDir& dir, const fs::path& cwd, const std::vector<std::string>& args,
                    const Environment& env = {}, std::optional<std::string> stdin_bytes = std::nullopt);

// Runs a /bin/sh script in dir with zr_options; $ZR names zr_exe().
RunResult run_shell(const TempDir& dir, const std::string& script);

// Names of the entries directly inside dir, hidden ones included (but not
// the .empty_bin of zr_options).
std::set<std::string> list_dir(const fs::path& dir);

// UTF-8 text to its code page 932 bytes (half-width katakana single bytes).
std::string sjis(const std::string& utf8);

// Printable rendering of console bytes for failure messages.
std::string show(const std::string& bytes);

}  // namespace zr::e2e

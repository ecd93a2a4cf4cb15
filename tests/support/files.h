// Whole-file reads and writes for the tests, failing loudly: a fixture that
// cannot be written or a result that cannot be read throws, naming the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zr::test {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);
// Creates or truncates the file.
void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);
void write_text(const std::filesystem::path& path, std::string_view text);

// The bytes as a string, for tests that build file contents from text.
inline std::string text_of(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace zr::test

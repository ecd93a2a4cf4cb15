// Converter programs for foreign image formats: which input needs one, the
// launch, and the search of PATH for the usage screen.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace zr {

struct PluginEntry {
    std::string_view extension;  // with its leading dot
    std::string_view program;
};

// Compares at most n characters with ASCII letters folded, stopping early
// when both strings end at the same place.
bool extension_matches(std::string_view a, std::string_view b, std::size_t n);

// The row of the converter table that takes this input name, or nothing.
const PluginEntry* plugin_for(std::string_view input_name);

// The extra argument a converter gets after the two file names ("" for none).
std::string_view plugin_extra_argument(const PluginEntry& entry);

// The temporary .DJP name for a given value of TMP (nullptr when unset).
std::string temp_image_path(const char* tmp);

// The file to read: the input itself, or the temporary file a converter
// wrote from it. Ends the process when the converter fails.
std::string resolve_plugin(const std::string& input_name);

// The extensions (without dots, joined by "/") of the converters found on
// PATH; empty when none is found.
std::string list_plugins();

// Opens `file` from the first directory of the ';'-separated list that holds
// it; nullptr when none does.
std::FILE* search_path(std::string_view directories, std::string_view file, const char* mode);

}  // namespace zr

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

// Where a run's private directory for the converted image is made, for a
// given value of TMP (nullptr when unset): the name before the six random
// characters.
std::string temp_dir_prefix(const char* tmp);

// The directory setting temp_dir_prefix is given: TMP, else TMPDIR (the
// usual one on this system), else nullptr for the current directory; an
// empty value counts as unset.
const char* converter_dir_setting(const char* tmp, const char* tmpdir);

// A converter's image of this run and the private directory it is in,
// removed however the run ends.
struct TempImage {
    std::string image_name;
    std::string dir_name;
};

// The file to read: the input itself, or the temporary file a converter
// wrote from it in a directory of its own, recorded in temp. Ends the run
// when the converter fails or the directory cannot be made.
std::string convert_if_needed(const std::string& input_name, TempImage& temp);

// Removes the converted image and its directory, if any.
void remove_temp_image(TempImage& temp);

// The extensions (without dots, joined by "/") of the converters installed
// with zr or found on PATH; empty when none is found.
std::string list_plugins();

// Opens `file` from the first directory of the ';'-separated list that holds
// it; nullptr when none does. ':' ends an entry too, except a drive letter's
// ("A:;B:" is two entries), and an entry too long for a 255-byte name ends
// the search. These are the rules the usage screen's listing is defined by,
// kept as they are; they are not the shell's PATH rules (host/path_list.h),
// which launching a converter follows.
std::FILE* search_path(std::string_view directories, std::string_view file, const char* mode);

}  // namespace zr

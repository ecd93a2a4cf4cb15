// The converter table, the conversion of an input in a private temporary
// directory, and the PATH search that tells the usage screen which
// converters are installed.
#include "input/plugins.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/ascii.h"
#include "common/djp_header.h"
#include "common/errors.h"
#include "common/file.h"
#include "common/names.h"
#include "common/settings.h"
#include "console/abort.h"
#include "host/cleanup.h"
#include "host/files.h"
#include "host/private_dir.h"
#include "host/process.h"
#include "messages.h"

namespace zr {
namespace {

constexpr std::array<PluginEntry, 9> plugin_table = {{
    {".TIF", "TIF_PLUG.EXE"},
    {".P2", "P2DEC.EXE"},
    {".BMP", "BMP_PLUG.EXE"},
    {".PNG", "PNG_PLUG.EXE"},
    {".PNM", "PNM_PLUG.EXE"},
    {".PPM", "PNM_PLUG.EXE"},
    {".PGM", "PNM_PLUG.EXE"},
    {".PBM", "PNM_PLUG.EXE"},
    {".PAM", "PNM_PLUG.EXE"},
}};

constexpr std::string_view temp_file_leaf = "ZRENCIMG.DJP";
constexpr std::string_view temp_dir_leaf_prefix = "zr-";
constexpr std::size_t candidate_limit = 255;

}  // namespace

bool extension_matches(std::string_view a, std::string_view b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const char ca = i < a.size() ? ascii_lower(a[i]) : '\0';
        const char cb = i < b.size() ? ascii_lower(b[i]) : '\0';
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
    return true;
}

const PluginEntry* plugin_for(std::string_view input_name) {
    const std::string_view ext = from_last_dot(input_name);
    if (extension_matches(ext, ".Q0", 3) || extension_matches(ext, ".RGB", 4) ||
        extension_matches(ext, ".DJP", 4)) {
        return nullptr;
    }
    for (const PluginEntry& entry : plugin_table) {
        if (extension_matches(ext, entry.extension, 4)) return &entry;
    }
    return nullptr;
}

std::string_view plugin_extra_argument(const PluginEntry& entry) {
    if (extension_matches(entry.extension, ".P2", 3)) return "-H";
    if (extension_matches(entry.extension, ".TIF", 4)) return "L";
    return {};
}

std::string temp_dir_prefix(const char* tmp) {
    std::string path = tmp == nullptr ? std::string() : std::string(tmp);
    if (!path.empty() && path.back() != ':' && path.back() != '\\' && path.back() != '/') {
        path += '/';
    }
    return path + std::string(temp_dir_leaf_prefix);
}

const char* converter_dir_setting(const char* tmp, const char* tmpdir) {
    for (const char* value : {tmp, tmpdir}) {
        if (value != nullptr && *value != '\0') return value;
    }
    return nullptr;
}

void remove_temp_image(TempImage& temp) {
    if (!temp.image_name.empty()) std::remove(temp.image_name.c_str());
    if (!temp.dir_name.empty()) host::remove_private_dir(temp.dir_name.c_str());
    temp.image_name.clear();
    temp.dir_name.clear();
    host::watch_private_dir("");
}

std::string convert_if_needed(const std::string& input_name, TempImage& temp_image) {
    const PluginEntry* entry = plugin_for(input_name);
    if (entry == nullptr) return input_name;
    // Only a regular file goes to a converter, refused as a raw input would
    // be: a FIFO nobody writes would hold the converter, and zr, for ever.
    // A file that cannot be read is the converter's to report, as before.
    if (const File input(host::open_regular(host::resolve_read_path(input_name), "rb"));
        !input && (errno == EISDIR || errno == EINVAL)) {
        disk_error();
    }
    // A directory of this run's own: runs side by side in one directory (or
    // with one TMP) never read each other's picture.
    const std::string prefix = temp_dir_prefix(converter_dir_setting(std::getenv("TMP"), std::getenv("TMPDIR")));
    // The converters write beside the temporary file first, under its name
    // plus ".XXXXXX": that name must fit as well.
    check_name_length(prefix + "XXXXXX/" + std::string(temp_file_leaf) + ".XXXXXX");
    // Locked while this process lives, which tells a later run that a
    // directory whose lock nobody holds is a killed run's, to be removed.
    const auto dir = host::make_locked_private_dir(prefix);
    if (!dir) disk_error();
    temp_image.dir_name = dir->path;
    host::watch_private_dir(dir->path);
    const std::string temp = dir->path + "/" + std::string(temp_file_leaf);
    temp_image.image_name = temp;
    std::vector<std::string> args = {"", std::string(djp_contract_tag), host::resolve_read_path(input_name), temp};
    const std::string_view extra = plugin_extra_argument(*entry);
    if (!extra.empty()) args.emplace_back(extra);
    switch (host::run_and_wait(std::string(entry->program), args)) {
    case host::ChildOutcome::succeeded:
        return temp;
    case host::ChildOutcome::interrupted:
        abort_run();
    case host::ChildOutcome::failed:
        break;
    }
    // The run control removes the temporary image and its directory.
    std::fputs(msg::plugin_failed, stdout);
    stop_run(1);
}

std::FILE* search_path(std::string_view directories, std::string_view file, const char* mode) {
    char separator = '/';
    std::string candidate;
    for (std::size_t i = 0;; ++i) {
        const bool at_end = i >= directories.size();
        const char c = at_end ? '\0' : directories[i];
        const bool drive_colon = c == ':' && candidate.size() == 1 && is_ascii_letter(candidate[0]);
        if (!at_end && c != ';' && (c != ':' || drive_colon)) {
            if (c == '/' || c == '\\') separator = c;
            candidate += c;
            if (candidate.size() + file.size() + 2 > candidate_limit) return nullptr;
            continue;
        }
        if (!candidate.empty()) {
            if (candidate.back() != separator) candidate += separator;
            candidate += file;
            for (char& ch : candidate) {
                if (ch == '/' || ch == '\\') ch = separator;
            }
            if (std::FILE* f = std::fopen(candidate.c_str(), mode)) return f;
        }
        if (at_end) return nullptr;
        candidate.clear();
    }
}

namespace {

bool on_path(const char* path, std::string_view program) {
    if (path == nullptr) return false;
    std::FILE* f = search_path(path, program, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

}  // namespace

std::string list_plugins() {
    const char* path = std::getenv("PATH");
    const std::vector<std::string> installed = host::install_directories();
    std::string list;
    for (const PluginEntry& entry : plugin_table) {
        const std::string program(entry.program);
        if (on_path(path, program) || host::find_program_in(installed, program)) {
            if (!list.empty()) list += '/';
            list += entry.extension.substr(1);
        }
    }
    return list;
}

}  // namespace zr

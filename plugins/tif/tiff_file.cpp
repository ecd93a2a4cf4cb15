// libtiff's process-wide message handlers, its open options, libjpeg's
// memory limit and the check of the file's first bytes.
#include "tif/tiff_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/input_file.h"

namespace zr {

namespace {

// libtiff's words when its allocation limit refuses a buffer, and when it
// refuses a JPEG for what libjpeg would need.
constexpr const char* limit_words = "Memory allocation of ";
constexpr const char* limit_tail = "byte limit defined in open options";
constexpr const char* libjpeg_words = "require libjpeg to allocate at least ";

// What libtiff said during this conversion: its last error, the size of a
// buffer its limit refused, and the first error about memory that ran out
// (beyond the process limit, inside a codec library); a codec that fails
// after that reports the failure in words of its own, which hide the
// reason.
struct TiffMessages {
    std::string last_error;
    bool limit_refused = false;
    uintmax_t refused_bytes = 0;
    std::string memory_error;
};

bool about_memory(const std::string& message) {
    const std::string text = ascii_lower(message);
    return text.find("memory") != std::string::npos || text.find("no space") != std::string::npos ||
           text.find("allocat") != std::string::npos;
}

TiffMessages& messages() {
    static TiffMessages kept;
    return kept;
}

void keep_tiff_error(const char* /*module*/, const char* format, va_list args) {
    std::array<char, 512> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    TiffMessages& kept = messages();
    kept.last_error = text.data();
    if (kept.last_error.find(limit_tail) != std::string::npos) {
        kept.limit_refused = true;
        const std::size_t at = kept.last_error.find(limit_words);
        if (at != std::string::npos) {
            std::sscanf(kept.last_error.c_str() + at + std::strlen(limit_words), "%" SCNuMAX, &kept.refused_bytes);
        }
    } else if (kept.memory_error.empty() && about_memory(kept.last_error)) {
        kept.memory_error = kept.last_error;
        uintmax_t bytes = 0;
        const std::size_t at = kept.last_error.find(libjpeg_words);
        if (at != std::string::npos &&
            std::sscanf(kept.last_error.c_str() + at + std::strlen(libjpeg_words), "%" SCNuMAX, &bytes) == 1) {
            kept.memory_error = "libjpeg would need " + std::to_string(bytes >> 20) + " MB";
        }
    }
}

void ignore_tiff_warning(const char* /*module*/, const char* /*format*/, va_list /*args*/) {}

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

void start_tiff_reading() {
    TIFFSetErrorHandler(keep_tiff_error);
    TIFFSetWarningHandler(ignore_tiff_warning);
    messages() = TiffMessages{};
    // libjpeg reads its limit, in thousands of bytes, from the environment;
    // libtiff refuses a JPEG that needs more, unless told not to.
    const std::string limit = std::to_string(libtiff_allocation_limit / 1000);
    ::setenv("JPEGMEM", limit.c_str(), 1);
    ::unsetenv("LIBTIFF_ALLOW_LARGE_LIBJPEG_MEM_ALLOC");
}

PlugResult check_tiff_magic(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_input_file(path), std::fclose);
    if (!file) return open_input_failure(path, errno);
    std::array<uint8_t, 4> magic{};
    if (std::fread(magic.data(), 1, magic.size(), file.get()) != magic.size()) {
        return plug_fail(PlugError::bad_magic);
    }
    const bool little = magic[0] == 'I' && magic[1] == 'I' && magic[3] == 0 &&
                        (magic[2] == 42 || magic[2] == 43);
    const bool big = magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                     (magic[3] == 42 || magic[3] == 43);
    return little || big ? PlugResult{} : plug_fail(PlugError::bad_magic);
}

TiffHandle open_tiff(const std::string& path) {
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(libtiff_allocation_limit));
    // Through the converters' own open, so that libtiff never waits on a
    // FIFO. "m": read with plain file reads, so that the process does not
    // map the whole file into its memory.
    const int fd = open_input_descriptor(path);
    if (fd < 0) return nullptr;
    TiffHandle tif(TIFFFdOpenExt(fd, path.c_str(), "rm", options.get()));
    // TIFFClose closes the descriptor; a refused open leaves it to us.
    if (!tif) ::close(fd);
    return tif;
}

uint64_t tiff_file_size(TIFF* tif) {
    struct stat status {};
    if (::fstat(TIFFFileno(tif), &status) != 0 || status.st_size < 0) return 0;
    return static_cast<uint64_t>(status.st_size);
}

PlugResult tiff_failure(PlugError error, const std::string& fallback) {
    const TiffMessages& kept = messages();
    if (kept.limit_refused) {
        return plug_fail(PlugError::memory_bound,
                         "a libtiff buffer of " + std::to_string(kept.refused_bytes >> 20) + " MB");
    }
    if (!kept.memory_error.empty()) return plug_fail(PlugError::memory_bound, kept.memory_error);
    return plug_fail(error, kept.last_error.empty() ? fallback : kept.last_error);
}

}  // namespace zr

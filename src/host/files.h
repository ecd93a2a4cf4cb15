// Host file-system services: case-insensitive lookup on the reading side,
// existence and size without opening, opening inputs that must be regular
// files, private directories, and writing a new file that replaces the old
// one only when complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace zr::host {

// The path to hand to the system for reading `name`: the name itself if it
// exists, else the first entry (in byte order) of its directory whose last
// component matches with ASCII letters folded; the name unchanged otherwise.
std::string resolve_read_path(const std::string& name);

// Size of the file found for `name` (case-insensitively), or nothing.
std::optional<int64_t> file_size(const std::string& name);

// Whether anything exists under `path` (exactly as given, links followed).
bool path_exists(const std::string& path);

// Whether `name` (exactly as given) is the file open in `stream`.
bool is_open_file(const std::string& name, std::FILE* stream);

// Whether the two names (exactly as given) are one existing file.
bool same_file(const std::string& a, const std::string& b);

// Opens `path` for reading as a C stream (`mode` "r" or "rb") only when it
// is a regular file, without ever blocking on a FIFO or a device. nullptr
// with errno set otherwise: EISDIR for a directory, EINVAL for any other
// kind of file, or the reason the open failed.
std::FILE* open_regular(const std::string& path, const char* mode);

// Makes a new directory named `prefix` + six random characters, readable by
// its owner only; its name, or nothing with errno set.
std::optional<std::string> make_private_dir(const std::string& prefix);

// The first bytes (up to `count`) of the file under `path`, links followed,
// read only when it is a regular file: `regular` false when there is none
// (no file, or one of another kind), `error` (an errno) when it could not be
// read.
struct FileHead {
    bool regular = false;
    std::string bytes;
    int error = 0;
};
FileHead read_head(const std::string& path, std::size_t count);

// Where a write to `name` lands: the name itself, or, for a symbolic link,
// the file it finally points at (which need not exist yet). Nothing, with
// errno ELOOP, when the links do not end within the system's own limit.
std::optional<std::string> write_target(const std::string& name);

// Whether the system finds no entry at all under `path`, not even a link
// that points nowhere: a name a new file can simply be given.
bool nothing_named(const std::string& path);

// Whether `path` exists and is not a regular file (a device, a FIFO, a
// directory, ...), which can only be written in place.
bool exists_not_regular(const std::string& path);

// Opens an existing file that is not a regular one (a device, a FIFO) for
// writing in place. A FIFO without a reader is waited for; an interrupt
// meanwhile gives nullptr with errno EINTR.
std::FILE* open_in_place(const std::string& path);

// Checks that `path`, if it exists, could be opened for writing, failing
// (errno set) as that open would; never truncates or creates anything.
bool writable_in_place(const std::string& path);

// A descriptor, closed when its owner goes.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int open_fd) : fd(open_fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor() { reset(); }
    void reset();
};

// The new file that replaces a target once it is complete. It lies in the
// target's directory, so that the move stays on one file system, and is
// reached through that directory, so that its name never makes a path
// longer than the target's own. Where the file system allows it is made
// unnamed, so that a killed process leaves nothing of it, and gets its
// hidden name (.zr-XXXXXX.tmp) only just before the move.
struct NewFile {
    Descriptor dir;           // the target's directory
    std::string target_leaf;  // the target's name in it
    Descriptor unnamed;       // keeps an unnamed file alive until it is named
    std::string hidden;       // its name in `dir`; empty while it has none
};

// How create_beside makes the file: unnamed where the file system can
// (else named at once), or named at once whatever the file system.
enum class Naming { unnamed_first, named_at_once };

// Creates the new file for `target` with the mode `target` has, or else the
// mode a new file gets (0666 less the umask). The stream, or nullptr with
// errno set.
std::FILE* create_beside(const std::string& target, NewFile& file, Naming naming = Naming::unnamed_first);

// Gives the complete file its hidden name, if it has none yet; false with
// errno set.
bool name_new_file(NewFile& file);

// Whether the target holds data now: a file that is there and not empty,
// whose contents the move would take away.
bool target_holds_data(const NewFile& file);

// Moves the named file onto its target; false with errno set.
bool replace_file(NewFile& file);

// Removes the file: its hidden name, or the last hold on an unnamed one;
// false with errno set.
bool discard_new_file(NewFile& file);

// Starts writing to disk what `stream` has handed to the system so far,
// without waiting; errors are left to the sync that follows.
void start_writeback(std::FILE* stream);

// Flushes `stream` to disk and closes it (the stream is gone either way);
// false with errno set on any failure.
bool sync_and_close(std::FILE* stream);

// Reads up to `bytes` bytes at `offset` of the stream's file without moving
// its position, so that several threads can read their own parts: fewer
// only at the end of the file, or when the system refuses (error: errno).
struct ReadAt {
    std::size_t bytes = 0;
    int error = 0;
};
ReadAt read_at(std::FILE* stream, int64_t offset, uint8_t* dest, std::size_t bytes);

// Writes `bytes` bytes at `offset` of the stream's file, over what is there,
// without moving its position (what the stream buffers is written first);
// false with errno set when the system refuses.
bool write_at(std::FILE* stream, uint64_t offset, const uint8_t* source, std::size_t bytes);

}  // namespace zr::host

// Host file-system services: case-insensitive lookup on the reading side,
// existence and size without opening, opening inputs that must be regular
// files, private directories, and writing a file under a new name that
// replaces the old one only when complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zr::host {

// The path to hand to the system for reading `name`: the name itself if it
// exists, else the first entry (in byte order) of its directory whose last
// component matches with ASCII letters folded; the name unchanged otherwise.
std::string resolve_read_path(const std::string& name);

// Size of the file found for `name` (case-insensitively), or nothing.
std::optional<int64_t> file_size(const std::string& name);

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

// Where a write to `name` lands: the name itself, or, for a symbolic link,
// the file it finally points at (which need not exist yet).
std::string write_target(const std::string& name);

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

// Creates a new file, exclusively, in the directory of `target`, with the
// mode `target` has or else the mode a new file gets. The stream, its name
// in `temp_path`, or nullptr with errno set.
std::FILE* create_beside(const std::string& target, std::string& temp_path);

// Starts writing to disk what `stream` has handed to the system so far,
// without waiting; errors are left to the sync that follows.
void start_writeback(std::FILE* stream);

// Flushes `stream` to disk and closes it (the stream is gone either way),
// after the background flush of it, if any, has ended; false with errno set
// on any failure, the background flush's included.
bool sync_and_close(std::FILE* stream);

// Moves `from` onto `to`; false with errno set.
bool replace_file(const std::string& from, const std::string& to);

// Reads up to `bytes` bytes at `offset` of the stream's file without moving
// its position, so that several threads can read their own parts: fewer
// only at the end of the file, or when the system refuses (error: errno).
struct ReadAt {
    std::size_t bytes = 0;
    int error = 0;
};
ReadAt read_at(std::FILE* stream, int64_t offset, uint8_t* dest, std::size_t bytes);

}  // namespace zr::host

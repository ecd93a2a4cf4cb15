// COM segment: reading the comment file, the user name from the
// environment, the parameter record, and the length limit.
#include "jpeg/comment.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/file.h"
#include "entropy/output_buffer.h"
#include "host/files.h"
#include "host/shown_text.h"
#include "messages.h"

namespace zr {

namespace {

// Builds a JPEG COM segment from either a comment file or the user name in the environment, with
// the encoder's parameters as an optional last line. write_comment collects the pieces and sums
// their lengths before it emits anything, because the length field precedes the text.
// comment_cannot_fail computes the same sum ahead of time for runs without a comment file, so the
// two must count alike.
constexpr uint8_t end_of_file_mark = 0x1A;

// Length of the open file, leaving it at its start; -1 on failure.
long file_length(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long length = std::ftell(f);
    // The seek back matters: read_comment_file reads from wherever the stream is left.
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return length;
}

// The comment file's bytes, less one final end-of-file mark. A file longer
// than the limit plus that mark is refused before it is read.
std::vector<uint8_t> read_comment_file(const std::string& name) {
    std::printf(msg::comment_file, host::shown_text(stdout, name).c_str());
    File file(host::open_regular(host::resolve_read_path(name), "rb"));
    if (!file) disk_error();
    const long length = file_length(file.get());
    if (length < 0) disk_error();
    // The extra byte admits a file of exactly the limit plus its final mark. One that long without
    // the mark passes here and is refused by the total check in write_comment.
    if (static_cast<unsigned long>(length) > max_comment_bytes + 1) {
        file.reset();
        fatal_error(msg::comment_too_long);
    }

    std::vector<uint8_t> bytes;
    try {
        bytes.assign(static_cast<std::size_t>(length), 0);
    } catch (const std::bad_alloc&) {
        file.reset();
        fatal_error(msg::comment_no_memory);
    }
    // An empty file skips this block, since back() needs at least one byte, and yields an empty
    // comment.
    if (!bytes.empty()) {
        errno = 0;
        if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
            // Saved first because closing the file may change errno, then put back for disk_error.
            const int read_error = errno != 0 ? errno : EIO;  // EIO: shorter than its length
            file.reset();
            std::vector<uint8_t>().swap(bytes);
            errno = read_error;
            disk_error();
        }
        // Only one mark goes: 41 1A 1A becomes 41 1A.
        if (bytes.back() == end_of_file_mark) bytes.pop_back();
    }
    // release() gives up ownership first, so the File destructor cannot close the stream a second
    // time.
    if (std::fclose(file.release()) != 0) disk_error();
    return bytes;
}

// Emits two bytes more than the text, which is the + 2 in both length sums.
void put_text_line(OutputBuffer& out, const std::string& text) {
    for (char c : text) put_byte(out, static_cast<uint8_t>(c));
    put_byte(out, 0x0D);
    put_byte(out, 0x0A);
}

// The variable that names the user, and its value; no value when neither is set.
struct UserName {
    const char* variable = nullptr;
    const char* value = nullptr;
};

// A ZR_USER that is set but empty still wins over USER and gives a line of just CR LF.
UserName user_name_variable() {
    UserName user{"ZR_USER", std::getenv("ZR_USER")};
    if (user.value == nullptr) user = {"USER", std::getenv("USER")};
    return user;
}

}  // namespace

// Each option ends in a space, the last included: ratio 2, quality 75 and two passes give ">ZRx
// -s2 -q75 -2 ".
std::string parameter_string(const EncoderSettings& s) {
    char head[32];
    std::snprintf(head, sizeof head, ">ZRx -s%d -q%d ", s.sampling_ratio, s.quality);
    std::string text = head;
    if (s.two_pass) text += "-2 ";
    if (s.monochrome) text += "-b ";
    if (s.use_comment_file) text += "-c ";
    if (s.restart_markers) text += "-r ";
    if (s.embed_preview) {
        if (s.preview_width_explicit) {
            text += "-p" + std::to_string(s.preview_width) + " ";
        } else {
            text += "-p ";
        }
    }
    return text;
}

bool comment_cannot_fail(const EncoderSettings& settings) {
    // Opening, reading or sizing the file can fail, so no promise is made without touching it.
    if (settings.use_comment_file) return false;
    const UserName user = user_name_variable();
    std::size_t total = user.value != nullptr ? std::strlen(user.value) + 2 : 0;
    if (settings.embed_parameters) total += parameter_string(settings).size() + 2;
    return total <= max_comment_bytes;
}

void write_comment(OutputBuffer& out, const EncoderSettings& settings, std::string* held) {
    std::vector<uint8_t> file_bytes;
    std::optional<std::string> user_name;
    std::size_t total = 0;

    if (settings.use_comment_file) {
        file_bytes = read_comment_file(settings.comment_file_name);
        total = file_bytes.size();
    } else {
        const UserName user = user_name_variable();
        // No segment at all here, whereas an empty comment file still produces one.
        if (user.value == nullptr && !settings.embed_parameters) return;
        if (user.value != nullptr) {
            // The variable's name is echoed, not the user's name.
            if (held != nullptr) {
                char line[96];
                std::snprintf(line, sizeof line, msg::comment_user, user.variable);
                *held += line;
            } else {
                std::printf(msg::comment_user, user.variable);
            }
            user_name = user.value;
            total = user_name->size() + 2;
        }
    }

    std::string parameters;
    if (settings.embed_parameters) {
        parameters = parameter_string(settings);
        total += parameters.size() + 2;
    }

    if (total > max_comment_bytes) fatal_error(msg::comment_too_long);

    put_word(out, 0xFFFE);
    // The length field counts its own two bytes but not the marker: a 4-character name alone gives
    // total 6 and length 8.
    put_word(out, static_cast<uint16_t>(total + 2));
    if (settings.use_comment_file) {
        for (uint8_t b : file_bytes) put_byte(out, b);
        std::vector<uint8_t>().swap(file_bytes);
    } else if (user_name) {
        put_text_line(out, *user_name);
    }
    if (settings.embed_parameters) put_text_line(out, parameters);
}

}  // namespace zr

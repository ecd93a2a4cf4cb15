// libpng's set-up for the converter and its calls, each under setjmp.
#include "png/png_file.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "common/row_sink.h"

namespace zr {

namespace {

// Memory for a single chunk libpng keeps: PLTE and tRNS (both under 1 KiB)
// and the colour chunks, of which an ICC profile with tables may take a few
// MiB; the image data streams through zlib in small pieces.
constexpr png_alloc_size_t chunk_memory_limit = 16 << 20;

// The chunks that say how the samples are to be seen.
constexpr png_byte colour_chunks[] = "iCCP\0sRGB\0gAMA\0cHRM";
constexpr int colour_chunk_count = 4;

extern "C" void keep_png_error(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    std::snprintf(state->error_text.data(), state->error_text.size(), "%s", text);
    png_longjmp(png, 1);
}

// Warnings are passed over, but for the first on a colour chunk: libpng
// drops a chunk it finds wrong, and the user is told that its colours went
// unused.
extern "C" void keep_colour_warning(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    if (state->colour_warning[0] != '\0' || text == nullptr) return;
    for (int i = 0; i < colour_chunk_count; ++i) {
        if (std::strncmp(text, reinterpret_cast<const char*>(&colour_chunks[5 * i]), 4) == 0) {
            std::snprintf(state->colour_warning.data(), state->colour_warning.size(), "%s", text);
            return;
        }
    }
}

extern "C" void read_png_bytes(png_structp png, png_bytep data, size_t length) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, state->file) == length) return;
    if (std::ferror(state->file)) {
        state->read_failed = true;
        png_error(png, "read error");
    }
    state->ended_early = true;
    png_error(png, "file ends early");
}

}  // namespace

PngFile::PngFile(std::FILE* file) {
    state_.file = file;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, keep_png_error, keep_colour_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
}

PngFile::~PngFile() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    if (state_.file != nullptr) std::fclose(state_.file);
}

bool PngFile::start() {
    if (png_ == nullptr || info_ == nullptr) return false;
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, &state_, read_png_bytes);
    png_set_user_limits(png_, static_cast<png_uint_32>(max_dimension),
                        static_cast<png_uint_32>(max_dimension));
    png_set_chunk_malloc_max(png_, chunk_memory_limit);
    // Text and the rest change no pixel here: skipped unread, so that they
    // cost neither memory nor time. The colour chunks are read to convert
    // the samples, eXIf for its orientation.
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_AS_DEFAULT, colour_chunks, colour_chunk_count);
    static constexpr std::array<png_byte, 5> exif_chunk{'e', 'X', 'I', 'f', '\0'};
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_AS_DEFAULT, exif_chunk.data(), 1);
    png_read_info(png_, info_);
    return true;
}

bool PngFile::prepare_rows(bool palette) {
    if (setjmp(png_jmpbuf(png_))) return false;
    if (palette) {
        png_set_packing(png_);
    } else {
        png_set_expand(png_);
    }
    png_read_update_info(png_, info_);
    return true;
}

bool PngFile::read_row(uint8_t* row) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_row(png_, row, nullptr);
    return true;
}

}  // namespace zr

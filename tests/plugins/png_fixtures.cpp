// PNG writing through libpng for the fixtures, and chunk edits.
#include "png_fixtures.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace zr::test {

namespace {

// Builds PNG files in memory and edits finished ones. make_png packs samples into rows and passes
// them through a PngWriteJob to run_png_write, where libpng hands its output to append_png_bytes,
// which appends it to the caller's vector. The chunk functions then work on complete files at the
// fixed offsets of the header, and compute CRCs with zlib so that an edited field is not refused
// for its checksum alone. exif_data makes only a payload; png_chunk can wrap it.
extern "C" void append_png_bytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Must be passed although it does nothing: given a null flush function, libpng falls back to its
// stdio one, which would take the Bytes pointer for a FILE.
extern "C" void flush_nothing(png_structp /*png*/) {}

// Everything libpng needs, prepared beforehand so that the function that
// calls it holds no C++ object across its setjmp.
struct PngWriteJob {
    const PngLayout* layout;
    uint32_t width;
    uint32_t height;
    png_bytepp rows;
    const png_color* palette;
    int palette_size;
    Bytes* out;
};

// False means libpng failed, and job.out may then hold part of a file. With null error handlers,
// libpng reports an error by jumping back to the setjmp below, so no destructor can be relied on
// in this function.
bool run_png_write(const PngWriteJob& job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Covers both failures, as info is also null when png is; the destroy call accepts a null png.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Every libpng call that can fail comes after this line, since an error before the jump buffer
    // is set would have nowhere to return to.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const PngLayout& l = *job.layout;
    png_set_write_fn(png, job.out, append_png_bytes, flush_nothing);
    // Fixtures may name palette entries that do not exist.
    png_set_check_for_invalid_index(png, 0);
    // IHDR goes first because libpng checks the palette and the transparency against the colour
    // type and depth set here.
    png_set_IHDR(png, info, job.width, job.height, l.bit_depth, l.colour_type,
                 l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (job.palette_size > 0) png_set_PLTE(png, info, job.palette, job.palette_size);
    // The list may be shorter than the palette; entries past its end are opaque.
    if (!l.palette_alpha.empty()) {
        png_set_tRNS(png, info, l.palette_alpha.data(), static_cast<int>(l.palette_alpha.size()), nullptr);
    }
    if (l.transparent_colour) {
        png_color_16 colour{};
        // libpng uses gray for grey images and the other three for RGB, so transparent[0] can fill
        // both gray and red.
        colour.gray = l.transparent[0];
        colour.red = l.transparent[0];
        colour.green = l.transparent[1];
        colour.blue = l.transparent[2];
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (l.extra_chunks) {
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Comment");
        text.text = const_cast<char*>("ignored by the converter");
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    // Gives 7 passes for Adam7 and 1 otherwise. Full rows are handed over in each pass, and libpng
    // picks out the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < job.height; ++y) png_write_row(png, job.rows[y]);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int png_channels(int colour_type) {
    switch (colour_type) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

Bytes make_png(const PngLayout& layout, uint32_t width, uint32_t height, const std::vector<uint16_t>& samples) {
    const auto channels = static_cast<std::size_t>(png_channels(layout.colour_type));
    const auto depth = static_cast<std::size_t>(layout.bit_depth);
    // Rounds up to whole bytes: 13 grey pixels of 1 bit give (13 + 7) / 8 = 2.
    const std::size_t row_bytes = (width * channels * depth + 7) / 8;
    if (samples.size() != std::size_t{width} * height * channels) throw std::logic_error("sample count");
    // Rows in the file's own packing: samples below 8 bits from the top bit
    // down, 16-bit samples most significant byte first.
    std::vector<Bytes> rows(height, Bytes(row_bytes, 0));
    for (uint32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < width * channels; ++i) {
            const uint16_t v = samples[y * width * channels + i];
            Bytes& row = rows[y];
            if (depth == 16) {
                row[2 * i] = static_cast<uint8_t>(v >> 8);
                row[2 * i + 1] = static_cast<uint8_t>(v);
            } else if (depth == 8) {
                row[i] = static_cast<uint8_t>(v);
            } else {
                const std::size_t bit = i * depth;
                // At depth 2, sample 1 starts at bit 2 and is shifted by 8 - 2 - 2 = 4. The OR
                // needs rows that start as zeros and a sample within the depth, or neighbouring
                // samples would be changed.
                row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | v << (8 - depth - bit % 8));
            }
        }
    }
    std::vector<png_bytep> row_pointers;
    // The pointers stay good only while rows is neither resized nor destroyed, so they are taken
    // after packing.
    for (Bytes& row : rows) row_pointers.push_back(row.data());
    std::vector<png_color> palette;
    for (const auto& entry : layout.palette) palette.push_back(png_color{entry[0], entry[1], entry[2]});
    Bytes out;
    const PngWriteJob job{&layout, width, height, row_pointers.data(), palette.data(),
                          static_cast<int>(palette.size()), &out};
    if (!run_png_write(job)) throw std::runtime_error("libpng could not write the fixture");
    return out;
}

Bytes png_chunk(const std::string& type, const Bytes& data) {
    // Sized up front and filled by copies: GCC 12 warns falsely about
    // inserts into a vector this short.
    Bytes chunk(12 + data.size(), 0);
    png_save_uint_32(chunk.data(), static_cast<uint32_t>(data.size()));
    std::copy(type.begin(), type.begin() + 4, chunk.begin() + 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    // The CRC covers type and data but not the length, hence the start at 4.
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(data.size() + 4));
    png_save_uint_32(&chunk[chunk.size() - 4], static_cast<uint32_t>(crc));
    return chunk;
}

void fix_header_crc(Bytes& png) {
    // The type IHDR starts at 12, after the 8-byte signature and the 4-byte length; its 4 bytes
    // and the 13 of data make 17 and end at the CRC, at 29.
    const uLong crc = crc32(crc32(0, nullptr, 0), png.data() + 12, 17);
    png_save_uint_32(&png[png_header_crc_at], static_cast<uint32_t>(crc));
}

Bytes with_png_size(Bytes png, uint32_t width, uint32_t height) {
    // Only the header changes; the image data still has the rows of the old size.
    png_save_uint_32(&png[png_width_at], width);
    png_save_uint_32(&png[png_height_at], height);
    fix_header_crc(png);
    return png;
}

Bytes with_chunk_after_header(const Bytes& png, const Bytes& chunk) {
    Bytes out(png.size() + chunk.size(), 0);
    const auto header_end = png.begin() + static_cast<std::ptrdiff_t>(png_header_end);
    auto next = std::copy(png.begin(), header_end, out.begin());
    next = std::copy(chunk.begin(), chunk.end(), next);
    std::copy(header_end, png.end(), next);
    return out;
}

Bytes exif_data(bool big_endian, const std::vector<ExifEntry>& entries, uint32_t directory_at) {
    Bytes out;
    const auto u16 = [&](uint32_t v) {
        if (big_endian) {
            out.push_back(static_cast<uint8_t>(v >> 8));
            out.push_back(static_cast<uint8_t>(v));
        } else {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
    };
    const auto u32 = [&](uint32_t v) {
        if (big_endian) {
            // The halves go out in the file's byte order too: 8 becomes 00 00 00 08 or 08 00 00
            // 00.
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    };
    out.push_back(big_endian ? 'M' : 'I');
    out.push_back(big_endian ? 'M' : 'I');
    u16(42);
    u32(directory_at);
    // The header takes 8 bytes, so 8 adds nothing, a larger offset leaves a gap of zeros, and a
    // smaller one would cut into the header.
    out.resize(directory_at, 0);
    u16(static_cast<uint32_t>(entries.size()));
    for (const ExifEntry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        u16(e.value);
        u16(0);
    }
    // A next-directory offset of zero ends the chain.
    u32(0);
    return out;
}

}  // namespace zr::test

// libjpeg decoding with a warning hook, PSNR, the marker segment walker and
// the standard Huffman tables taken from libjpeg's own encoder.
#include "jpeg_tools.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <sstream>

#include <jpeglib.h>

namespace zr::e2e {

namespace {

// Turns libjpeg's callback-style error reporting into plain result values, and reads a JPEG's
// marker layout without libjpeg's help. decode_jpeg installs the two callbacks below in an
// ErrorHook of its own, and they find it again through cinfo->err. parse_jpeg walks the raw bytes
// and stops at the first thing it cannot place, keeping the segments read so far beside the error
// text. standard_dht_payloads joins the two sides: it encodes a small flat picture in memory and
// parses the result for its DHT segments.
struct ErrorHook {
    // Must stay the first member: the callbacks cast the jpeg_error_mgr pointer in cinfo->err back
    // to ErrorHook, which works only while both share one address.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    std::vector<std::string>* warnings;
    char fatal[JMSG_LENGTH_MAX];
};

void on_error_exit(j_common_ptr cinfo) {
    auto* hook = reinterpret_cast<ErrorHook*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, hook->fatal);
    // libjpeg does not expect error_exit to return, so control leaves through the setjmp branch of
    // decode_jpeg.
    std::longjmp(hook->jump, 1);
}

// Level -1 is a warning (corrupt data, extraneous bytes, ...); higher levels
// are trace messages, which are not faults.
void on_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto* hook = reinterpret_cast<ErrorHook*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    hook->warnings->push_back(text);
}

}  // namespace

Decoded decode_jpeg(const Bytes& jpeg) {
    Decoded result;
    jpeg_decompress_struct cinfo{};
    ErrorHook hook{};
    cinfo.err = jpeg_std_error(&hook.mgr);
    hook.mgr.error_exit = on_error_exit;
    hook.mgr.emit_message = on_message;
    hook.warnings = &result.warnings;
    // Set before the first libjpeg call that can fail, as on_error_exit needs a valid jump target.
    // After a fatal error ok stays false.
    if (setjmp(hook.jump) != 0) {
        result.error = hook.fatal;
        jpeg_destroy_decompress(&cinfo);
        return result;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    result.width = static_cast<int>(cinfo.output_width);
    result.height = static_cast<int>(cinfo.output_height);
    result.components = cinfo.output_components;
    const std::size_t stride = static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.components);
    result.pixels.resize(stride * static_cast<std::size_t>(result.height));
    while (cinfo.output_scanline < cinfo.output_height) {
        // jpeg_read_scanlines advances output_scanline, which moves this pointer on and ends the
        // loop.
        JSAMPROW row = result.pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    result.ok = true;
    return result;
}

double psnr(const Bytes& a, const Bytes& b) {
    // Unequal or empty inputs score 0.0, which also keeps the division below from a zero size.
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    if (sum == 0.0) return std::numeric_limits<double>::infinity();
    const double mse = sum / static_cast<double>(a.size());
    // If every sample is off by 1, mse is 1 and the result is about 48.13 dB.
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::string marker_name(uint8_t m) {
    if (m >= 0xD0 && m <= 0xD7) return "RST" + std::to_string(m - 0xD0);
    if (m >= 0xE0 && m <= 0xEF) return "APP" + std::to_string(m - 0xE0);
    switch (m) {
    case 0xD8: return "SOI";
    case 0xD9: return "EOI";
    case 0xDB: return "DQT";
    case 0xC0: return "SOF0";
    case 0xC4: return "DHT";
    case 0xDD: return "DRI";
    case 0xDA: return "SOS";
    case 0xFE: return "COM";
    default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "FF%02X", m);
        return buf;
    }
    }
}

std::string JpegStream::layout() const {
    std::string s;
    for (const auto& seg : segments) {
        if (!s.empty()) s += ' ';
        s += marker_name(seg.marker);
    }
    return s;
}

// The pointers refer into segments, so they hold only while this JpegStream lives and its segments
// are unchanged.
std::vector<const Segment*> JpegStream::all(uint8_t marker) const {
    std::vector<const Segment*> found;
    for (const auto& seg : segments)
        if (seg.marker == marker) found.push_back(&seg);
    return found;
}

const Segment* JpegStream::first(uint8_t marker) const {
    for (const auto& seg : segments)
        if (seg.marker == marker) return &seg;
    return nullptr;
}

JpegStream parse_jpeg(const Bytes& b) {
    JpegStream s;
    const std::size_t n = b.size();
    if (n < 2 || b[0] != 0xFF || b[1] != 0xD8) {
        s.error = "no SOI at the start";
        return s;
    }
    s.segments.push_back({0xD8, 0, {}});
    std::size_t pos = 2;
    for (;;) {
        if (pos + 4 > n || b[pos] != 0xFF) {
            s.error = "no marker segment at offset " + std::to_string(pos);
            return s;
        }
        const uint8_t m = b[pos + 1];
        // The big-endian length counts its own two bytes but not the marker: 00 43 is 67, so the
        // payload has 65 bytes and the next marker lies 69 bytes on.
        const std::size_t len = static_cast<std::size_t>(b[pos + 2]) << 8 | b[pos + 3];
        if (len < 2 || pos + 2 + len > n) {
            s.error = "segment " + marker_name(m) + " runs past the end";
            return s;
        }
        Segment seg{m, pos, Bytes(b.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                  b.begin() + static_cast<std::ptrdiff_t>(pos + 2 + len))};
        s.segments.push_back(std::move(seg));
        pos += 2 + len;
        // Entropy-coded data follows the SOS header with no length field, so it has to be searched
        // for markers instead.
        if (m == 0xDA) break;
    }
    const std::size_t scan_start = pos;
    while (pos + 1 < n) {
        if (b[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const uint8_t next = b[pos + 1];
        // FF 00 is a stuffed data byte FF, not a marker.
        if (next == 0x00) {
            pos += 2;
        } else if (next >= 0xD0 && next <= 0xD7) {
            s.restarts.push_back(next);
            pos += 2;
        } else {
            // Any other marker ends the scan, and the check below accepts only EOI there.
            break;
        }
    }
    s.entropy_bytes = pos - scan_start;
    if (pos + 1 >= n || b[pos + 1] != 0xD9) {
        s.error = "the scan is not ended by EOI";
        return s;
    }
    s.has_eoi = true;
    s.trailer.assign(b.begin() + static_cast<std::ptrdiff_t>(pos + 2), b.end());
    return s;
}

std::map<uint8_t, Bytes> standard_dht_payloads(bool colour) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = colour ? 3 : 1;
    cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    // With optimisation on, libjpeg would write tables computed from this picture instead of the
    // standard ones.
    cinfo.optimize_coding = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(16 * 3, 128);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    const Bytes file(out, out + out_size);
    // jpeg_mem_dest allocated this buffer with malloc because out was null, and
    // jpeg_destroy_compress does not free it.
    std::free(out);
    jpeg_destroy_compress(&cinfo);

    std::map<uint8_t, Bytes> tables;
    const JpegStream s = parse_jpeg(file);
    // Grey files give keys 0x00 and 0x10; colour adds 0x01 and 0x11.
    for (const Segment* seg : s.all(0xC4)) {
        // libjpeg writes one table per DHT segment.
        tables[seg->payload[0]] = seg->payload;
    }
    return tables;
}

}  // namespace zr::e2e

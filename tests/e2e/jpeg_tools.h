// JPEG checks for the end-to-end suite: a libjpeg decoder that reports every
// warning, PSNR, a marker segment walker and libjpeg's standard Huffman
// tables as a reference.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"

namespace zr::e2e {

using test::Bytes;

struct Decoded {
    bool ok = false;
    std::string error;                  // libjpeg's fatal error text
    std::vector<std::string> warnings;  // every warning libjpeg emitted
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes pixels;  // interleaved, components bytes per pixel
};

Decoded decode_jpeg(const Bytes& jpeg);

// Peak signal-to-noise ratio of two equally long 8-bit sample arrays, in dB
// (infinity when they are equal).
double psnr(const Bytes& a, const Bytes& b);

// One marker segment; payload excludes the marker and the length field.
struct Segment {
    uint8_t marker = 0;
    std::size_t offset = 0;  // position of the 0xFF of the marker
    Bytes payload;
};

struct JpegStream {
    std::vector<Segment> segments;   // SOI up to and including SOS
    std::vector<uint8_t> restarts;   // RSTn marker codes met in the scan, in order
    std::size_t entropy_bytes = 0;   // bytes between SOS and EOI, markers included
    bool has_eoi = false;
    Bytes trailer;                   // everything after EOI
    std::string error;               // empty when the layout was understood

    // Marker names of the segments, as "SOI APP0 DQT ...".
    std::string layout() const;
    // The segments with this marker code, in order.
    std::vector<const Segment*> all(uint8_t marker) const;
    const Segment* first(uint8_t marker) const;
};

JpegStream parse_jpeg(const Bytes& jpeg);

// DHT payloads (Tc/Th byte, 16 counts, values) of the standard tables, keyed
// by Tc/Th, as libjpeg writes them for a default baseline file.
std::map<uint8_t, Bytes> standard_dht_payloads(bool colour);

// A JPEG marker code as a name ("SOF0", "RST3", "APP0", ...).
std::string marker_name(uint8_t marker);

}  // namespace zr::e2e

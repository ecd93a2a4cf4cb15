// The P1 to P6 headers (magic, width, height and maxval as decimal fields
// between blanks and comments) and the P7 header (keyword lines up to
// ENDHDR), checked for consistency and for the .DJP limits.
#include "pnm/pnm_header.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "common/row_sink.h"
#include "pnm/pnm_text.h"

namespace zr {

namespace {

// Longest PAM header line kept; comment lines may be of any length.
constexpr std::size_t pam_line_limit = 1024;
constexpr uint32_t largest_maxval = 65535;

PlugResult bad_header(const std::string& what) { return plug_fail(PlugError::bad_header, what); }

// Works on the full 64-bit value, so callers must run it before they narrow maxval to uint32_t.
// Zero is refused along with anything that would not fit a two-byte sample.
PlugResult check_maxval(uint64_t maxval) {
    if (maxval < 1 || maxval > largest_maxval) {
        return bad_header("maxval " + std::to_string(maxval) + ", not 1..65535");
    }
    return {};
}

// A decimal header field of P1 to P6, after any blanks and comments, and
// the one blank (or comment) that ends it.
PlugResult header_field(ByteStream& in, const char* name, uint64_t& value) {
    uint8_t c = 0;
    do {
        if (!read_text_char(in, c)) return plug_fail(PlugError::truncated);
    } while (is_pnm_space(c));
    if (!is_digit(c)) return bad_header(std::string(name) + " is not a number");
    value = 0;
    while (is_digit(c)) {
        value = append_digit(value, c);
        // A number that runs into the end of the file counts as truncated, since even the last
        // field needs a character after it.
        if (!read_text_char(in, c)) return plug_fail(PlugError::truncated);
    }
    // That character is already consumed here, so after the last field the stream stands at the
    // first byte of image data. A width of "12x" fails with "width is followed by 'x'".
    if (!is_pnm_space(c)) return bad_header(std::string(name) + " is followed by '" + char(c) + "'");
    return {};
}

// The format digit alone settles the layout: P5, for example, gives binary samples, one a pixel,
// and no ink. The caller has already set header.format and reset the other fields.
PlugResult read_classic_header(ByteStream& in, PnmHeader& header) {
    const int f = header.format;
    header.ascii = f <= 3;
    header.ink = f == 1 || f == 4;
    header.depth = f == 3 || f == 6 ? 3 : 1;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t maxval = 1;
    if (PlugResult r = header_field(in, "width", width); !r.ok()) return r;
    if (PlugResult r = header_field(in, "height", height); !r.ok()) return r;
    // The size is checked while still 64 bits wide, ahead of the casts to int32_t below.
    if (PlugResult r = check_dimensions(static_cast<int64_t>(width), static_cast<int64_t>(height)); !r.ok()) {
        return r;
    }
    // P1 and P4 have no maxval field, so reading one would eat into the image data. Their maxval
    // stays 1.
    if (!header.ink) {
        if (PlugResult r = header_field(in, "maxval", maxval); !r.ok()) return r;
        if (PlugResult r = check_maxval(maxval); !r.ok()) return r;
    }
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);
    header.maxval = static_cast<uint32_t>(maxval);
    return {};
}

// The result is a view into the caller's characters, valid only while those stay unchanged.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_pnm_space(static_cast<uint8_t>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_pnm_space(static_cast<uint8_t>(s.back()))) s.remove_suffix(1);
    return s;
}

// The next PAM header line that is not blank or a comment, trimmed.
PlugResult pam_line(ByteStream& in, std::string& line) {
    for (;;) {
        line.clear();
        bool comment = false;
        uint8_t c = 0;
        for (;;) {
            // The end of the file is an error even after some text, so the ENDHDR line must have
            // its newline too. Once that is read, the next byte is image data.
            if (!in.get(c)) return plug_fail(PlugError::truncated);
            if (c == '\n') break;
            if (comment) continue;
            // A '#' opens a comment only when nothing but blanks precede it on the line. Further
            // along it is kept as ordinary text.
            if (c == '#' && trimmed(line).empty()) {
                comment = true;
                continue;
            }
            // Leading and trailing blanks count towards the limit, as trimming comes later: 1024
            // bytes pass and the next one fails.
            if (line.size() == pam_line_limit) return bad_header("header line over 1024 bytes");
            line += static_cast<char>(c);
        }
        line = std::string(trimmed(line));
        if (!line.empty()) return {};
    }
}

// The whole text must be digits, so an empty value, "-1" and "64 48" are all refused, and `value`
// is then left untouched.
PlugResult pam_number(std::string_view keyword, std::string_view text, uint64_t& value) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return is_digit(static_cast<uint8_t>(c)); })) {
        return bad_header(std::string(keyword) + " '" + std::string(text) + "' is not a number");
    }
    value = 0;
    for (char c : text) value = append_digit(value, static_cast<uint8_t>(c));
    return {};
}

// Samples a pixel for each tuple type this converter reads; 0 for others.
int tuple_depth(std::string_view type) {
    // The match is exact and case-sensitive, so "rgb" gives 0.
    if (type == "GRAYSCALE" || type == "BLACKANDWHITE") return 1;
    if (type == "GRAYSCALE_ALPHA" || type == "BLACKANDWHITE_ALPHA") return 2;
    if (type == "RGB") return 3;
    if (type == "RGB_ALPHA") return 4;
    return 0;
}

PlugResult read_pam_header(ByteStream& in, PnmHeader& header) {
    // One for each of WIDTH, HEIGHT, DEPTH, MAXVAL; unset until given.
    constexpr std::array<std::string_view, 4> keywords = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    std::array<uint64_t, 4> values{};
    std::array<bool, 4> given{};
    std::string tuple_type;
    std::string line;
    for (;;) {
        if (PlugResult r = pam_line(in, line); !r.ok()) return r;
        const std::string_view text(line);
        // With no blank on the line find_first_of gives npos, and min turns that into the line's
        // length, leaving `rest` empty. "WIDTH 640" gives blank = 5, keyword "WIDTH" and rest
        // "640". All of these views point into `line`, which the next pam_line overwrites.
        const std::size_t blank = std::min(text.size(), text.find_first_of(" \t\v\f\r"));
        const std::string_view keyword = text.substr(0, blank);
        const std::string_view rest = trimmed(text.substr(blank));
        if (keyword == "ENDHDR") break;
        if (keyword == "TUPLTYPE") {
            // Repeated TUPLTYPE lines are joined with a blank: "RGB" and then "ALPHA" make "RGB
            // ALPHA", which tuple_depth does not know, so the file is refused as unsupported.
            if (!tuple_type.empty()) tuple_type += ' ';
            tuple_type += rest;
            continue;
        }
        const auto known = std::find(keywords.begin(), keywords.end(), keyword);
        if (known == keywords.end()) return bad_header("unknown header line '" + std::string(keyword) + "'");
        const auto index = static_cast<std::size_t>(known - keywords.begin());
        // `known - begin` picks the slot, so values[] follows the order of `keywords`: 0 width, 1
        // height, 2 depth, 3 maxval. A keyword given twice keeps its last value.
        if (PlugResult r = pam_number(keyword, rest, values[index]); !r.ok()) return r;
        given[index] = true;
    }
    // Needed because an absent field would otherwise pass as the 0 that values[] starts with. The
    // first one missing, in keyword order, is named.
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        if (!given[i]) return bad_header(std::string(keywords[i]) + " missing");
    }
    if (PlugResult r = check_dimensions(static_cast<int64_t>(values[0]), static_cast<int64_t>(values[1])); !r.ok()) {
        return r;
    }
    if (PlugResult r = check_maxval(values[3]); !r.ok()) return r;
    const uint64_t depth = values[2];
    // TUPLTYPE lines with nothing after the keyword also end up here, as they add no text.
    if (tuple_type.empty()) {
        // Without a tuple type the depth says what the samples are.
        if (depth < 1 || depth > 4) return plug_fail(PlugError::unsupported, "DEPTH " + std::to_string(depth));
    } else {
        const int wanted = tuple_depth(tuple_type);
        if (wanted == 0) return plug_fail(PlugError::unsupported, "TUPLTYPE " + tuple_type);
        if (depth != static_cast<uint64_t>(wanted)) {
            return bad_header("TUPLTYPE " + tuple_type + " with DEPTH " + std::to_string(depth));
        }
    }
    // `ascii` and `ink` keep their false defaults: P7 samples are binary, and in a BLACKANDWHITE
    // image 1 is white, unlike in P1 and P4.
    header.width = static_cast<int32_t>(values[0]);
    header.height = static_cast<int32_t>(values[1]);
    header.depth = static_cast<int>(depth);
    header.maxval = static_cast<uint32_t>(values[3]);
    return {};
}

}  // namespace

PlugResult read_pnm_header(ByteStream& in, PnmHeader& header) {
    uint8_t p = 0;
    uint8_t digit = 0;
    if (!in.get(p) || !in.get(digit) || p != 'P' || digit < '1' || digit > '7') {
        return plug_fail(PlugError::bad_magic);
    }
    // The reset clears anything left from an earlier use, since both readers below rely on the
    // defaults for fields they do not set.
    header = PnmHeader{};
    header.format = digit - '0';
    return header.format == 7 ? read_pam_header(in, header) : read_classic_header(in, header);
}

}  // namespace zr

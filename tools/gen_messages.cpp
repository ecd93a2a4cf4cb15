// Build tool: turns the Unicode message table into a header with each text
// twice, as code page 932 bytes (what the program prints by default, exactly
// the Shift-JIS bytes it must) and as UTF-8 (for a UTF-8 terminal), and a
// pointer per text that names the encoding in use.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string to_cp932(const std::string& utf8, int line_no) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::cerr << "gen_messages: iconv has no CP932 converter\n";
        std::exit(2);
    }
    std::vector<char> in(utf8.begin(), utf8.end());
    std::vector<char> out(utf8.size() * 2 + 16);
    char* in_ptr = in.data();
    char* out_ptr = out.data();
    std::size_t in_left = in.size();
    std::size_t out_left = out.size();
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
        std::cerr << "gen_messages: line " << line_no << " cannot be written in CP932\n";
        std::exit(2);
    }
    iconv_close(cd);
    return std::string(out.data(), out.size() - out_left);
}

// The table's texts are written with C escapes; they are decoded before the
// conversion, because a converted double-byte character may carry 0x5C
// (backslash) as its second byte.
std::string unescape(const std::string& text, int line_no) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) break;
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        default:
            std::cerr << "gen_messages: line " << line_no << " has an unknown escape\n";
            std::exit(2);
        }
    }
    return out;
}

// Every byte that is not plain printable ASCII becomes a three-digit octal
// escape, which never swallows the character that follows (unlike \x).
std::string as_literal(const std::string& bytes) {
    std::string lit;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7F || c == '\\' || c == '"' || c == '?') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            lit += buf;
        } else {
            lit += static_cast<char>(c);
        }
    }
    return lit;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gen_messages TABLE HEADER\n";
        return 2;
    }
    std::ifstream table(argv[1]);
    if (!table) {
        std::cerr << "gen_messages: cannot read " << argv[1] << "\n";
        return 2;
    }
    struct Entry {
        std::string name;
        std::string text;  // escapes decoded, UTF-8
        int line_no;
    };
    std::vector<Entry> entries;
    std::string line;
    int line_no = 0;
    while (std::getline(table, line)) {
        ++line_no;
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto name_end = line.find_first_of(" \t", first);
        const auto open = line.find('"', name_end);
        const auto close = line.rfind('"');
        if (name_end == std::string::npos || open == std::string::npos || close <= open) {
            std::cerr << "gen_messages: line " << line_no << " is malformed\n";
            return 2;
        }
        entries.push_back({line.substr(first, name_end - first),
                           unescape(line.substr(open + 1, close - open - 1), line_no), line_no});
    }

    std::ostringstream out;
    out << "// Generated from messages.txt: console texts as code page 932 bytes and as\n"
        << "// UTF-8; msg::NAME points at the encoding in use (code page 932 until\n"
        << "// use_utf8_<table>() is called).\n"
        << "#pragma once\n\nnamespace zr::msg {\n\nnamespace sjis {\n";
    for (const Entry& e : entries) {
        out << "inline constexpr char " << e.name << "[] = \"" << as_literal(to_cp932(e.text, e.line_no)) << "\";\n";
    }
    out << "}  // namespace sjis\n\nnamespace utf8 {\n";
    for (const Entry& e : entries) {
        out << "inline constexpr char " << e.name << "[] = \"" << as_literal(e.text) << "\";\n";
    }
    out << "}  // namespace utf8\n\n";
    for (const Entry& e : entries) out << "inline const char* " << e.name << " = sjis::" << e.name << ";\n";
    // One switch per table, named after its header: both headers may meet.
    std::string stem = argv[2];
    if (const auto slash = stem.rfind('/'); slash != std::string::npos) stem.erase(0, slash + 1);
    if (const auto dot = stem.find('.'); dot != std::string::npos) stem.erase(dot);
    out << "\ninline void use_utf8_" << stem << "() {\n";
    for (const Entry& e : entries) out << "    " << e.name << " = utf8::" << e.name << ";\n";
    out << "}\n\n}  // namespace zr::msg\n";
    std::ofstream header(argv[2]);
    header << out.str();
    return header ? 0 : 2;
}

// Which output names are upper-cased: the rule that keeps a name holding
// characters of more than one byte as it was typed.
#pragma once

#include <string_view>

namespace zr {

// A Shift-JIS lead byte: the first of a double-byte character.
constexpr bool is_sjis_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF) holding at least one non-ASCII character.
bool is_non_ascii_utf8(std::string_view name);

// Whether a name keeps the case it was typed in: it holds a Shift-JIS lead
// byte, or, where names are UTF-8 (the locale says so), it is UTF-8 with a
// character beyond ASCII. Other names are upper-cased.
bool keeps_typed_case(std::string_view name, bool utf8_names);

}  // namespace zr

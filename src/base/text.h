// Text helpers shared by every subsystem: UTF-8 checks and decoding with
// replacement, Unicode White_Space trimming and splitting, ASCII case folding
// and the strict decimal number forms the configuration, XML and import files
// use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorv {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The code point the text starts with and its length in bytes; nothing when
// the text does not start with a well-formed UTF-8 character.
struct CodePoint {
  char32_t value;
  std::size_t length;
};
std::optional<CodePoint> first_code_point(std::string_view text);

// Decodes UTF-8, replacing every invalid sequence by U+FFFD, and returns the
// result as UTF-8 again. Valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// One code point of Unicode's White_Space property (tab, LF, VT, FF, CR,
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000).
bool is_unicode_space(char32_t cp);

// Removes Unicode white space at both ends. Invalid UTF-8 bytes are never
// treated as space.
std::string_view trim(std::string_view text);

// Splits at runs of Unicode white space; empty pieces are dropped.
std::vector<std::string_view> split_whitespace(std::string_view text);

// Splits into lines at LF, dropping one CR in front of each LF. A final line
// without LF is kept; a trailing LF does not add an empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

// a..z become A..Z; every other byte is kept.
std::string ascii_upper(std::string_view text);

// Control bytes (below 0x20, and DEL) become '?', every other byte is kept:
// how the log, the panel and the console show a name a peer sent, which may
// hold any byte, so that one event stays one line and no text is moved or
// hidden by it.
char shown_byte(char c);
std::string shown_text(std::string_view text);

// Strict decimal forms, no surrounding space allowed:
//  - unsigned: optional '+', then one or more digits, value <= max.
//  - signed: optional '+' or '-', then one or more digits, min <= value <= max.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);
std::optional<std::int64_t> parse_signed(std::string_view text, std::int64_t min, std::int64_t max);

inline std::optional<std::int64_t> parse_i32(std::string_view text) {
  return parse_signed(text, INT32_MIN, INT32_MAX);
}
inline std::optional<std::uint64_t> parse_u32(std::string_view text) {
  return parse_unsigned(text, UINT32_MAX);
}

}  // namespace quorv

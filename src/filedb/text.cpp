/*
 * Validates, trims and splits UTF-8 text and reads whole numbers from it. Validation, lossy
 * decoding and the white-space tests all rest on decode_one, whose 0 for malformed bytes lets
 * trimming and splitting treat them as ordinary text. The trimmed and split results are views into
 * the caller's text, which must outlive them.
 */
#include "filedb/text.h"

#include <charconv>

namespace quorv {
namespace {

// Decodes one code point at text[pos]; returns its length, or 0 when the
// bytes there are not a well-formed sequence.
std::size_t decode_one(std::string_view text, std::size_t pos, char32_t& cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t len;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > text.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E3 80 80 starts as 0x3, becomes 0xC0, then 0x3000, the
    // ideographic space.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range: E0 80 A0 decodes to
  // 0x20, below the 0x800 a three-byte form must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Length of the white-space code point starting at pos, or 0.
std::size_t space_at(std::string_view text, std::size_t pos) {
  char32_t cp;
  const std::size_t len = decode_one(text, pos, cp);
  return (len != 0 && is_unicode_space(cp)) ? len : 0;
}

// Length of the white-space code point ending just before end, or 0.
std::size_t space_before(std::string_view text, std::size_t end) {
  // Three bytes are enough, as the highest code point is_unicode_space accepts is 0x3000. The
  // length must match exactly, so the sequence found ends at end and not before it.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (space_at(text, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  char32_t cp;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t len = decode_one(bytes, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t len = decode_one(bytes, pos, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Skips a single byte, so decoding resumes at the very next one and each undecodable byte
      // gets its own U+FFFD.
      ++pos;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

bool is_unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    const std::size_t len = space_at(text, begin);
    if (len == 0) break;
    begin += len;
  }
  while (end > begin) {
    const std::size_t len = space_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0, start = 0;
  while (pos < text.size()) {
    const std::size_t len = space_at(text, pos);
    if (len == 0) {
      // Stepping by one byte is enough: a continuation byte inside a longer character is no valid
      // lead, so it cannot pass for a space.
      ++pos;
      continue;
    }
    // Nothing is pushed for a leading space or between two adjacent ones, so pieces are never
    // empty.
    if (pos > start) pieces.push_back(text.substr(start, pos - start));
    pos += len;
    start = pos;
  }
  if (pos > start) pieces.push_back(text.substr(start, pos - start));
  return pieces;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // The carriage return goes only when a line feed follows; a last line without one keeps it.
    // Text ending in a line feed yields no extra empty line.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // After one optional plus a digit must follow, so "+", "++5" and "-5" are all refused.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12a" stops at the a and is refused, as is a number too large
  // for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_signed(std::string_view text, std::int64_t min, std::int64_t max) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // parse_unsigned would accept a plus of its own, so "-+5" is turned into empty text, which it
  // refuses. The limit is one above INT64_MAX to let the magnitude of INT64_MIN through; the check
  // below denies that extra value to positive numbers.
  const auto magnitude = parse_unsigned(text.empty() || text.front() != '+' ? text : std::string_view{},
                                        static_cast<std::uint64_t>(INT64_MAX) + 1);
  if (!magnitude) return std::nullopt;
  if (!negative && *magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  // Negated while still unsigned, since 2^63 has no positive int64_t: 0 - 2^63 wraps to 2^63,
  // which converts to INT64_MIN.
  const std::int64_t value =
      negative ? static_cast<std::int64_t>(0 - *magnitude) : static_cast<std::int64_t>(*magnitude);
  if (value < min || value > max) return std::nullopt;
  return value;
}

}  // namespace quorv

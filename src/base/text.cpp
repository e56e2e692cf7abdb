/*
 * Classifies and cuts text without a locale, working on raw bytes. UTF-8 checking, replacement,
 * trimming and white-space splitting all go through decode_one, so they agree on what a
 * well-formed character is. Trimming and splitting return views into the caller's text, which must
 * outlive them, while the functions returning strings make copies. The number parsers share one
 * path: parse_signed takes off the sign and leaves digits and overflow to parse_unsigned.
 */
#include "base/text.h"

#include <charconv>

namespace quorv {
namespace {

// One step of decoding at text[pos]. A well-formed sequence gives its code
// point; an ill-formed one gives the length of its longest well-formed start
// (at least one byte), so a truncated character costs one replacement, not
// one per byte, and the byte that broke it is decoded afresh.
struct Step {
  std::size_t len;
  bool ok;
  char32_t cp;
};

// Needs pos < text.size(), since the lead byte is read unchecked. The length returned is at least
// 1 even on failure, which is what lets callers' loops advance. For E2 82 41 the third byte is out
// of range, so the answer is a failure of length 2 and 41 is decoded next.
Step decode_one(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {1, true, lead};
  std::size_t trail;
  char32_t cp;
  // The allowed range of the second byte rules out overlongs, surrogates and
  // code points above U+10FFFF before they are ever assembled.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII; like stray
  // continuation bytes and F5 to FF, they fall through to the one-byte failure.
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {1, false, 0};
  }
  std::size_t len = 1;
  for (std::size_t i = 0; i < trail; ++i, ++len) {
    if (pos + len >= text.size()) return {len, false, 0};
    const unsigned char c = byte(pos + len);
    if (c < lo || c > hi) return {len, false, 0};
    cp = (cp << 6) | (c & 0x3F);
    // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
    lo = 0x80, hi = 0xBF;
  }
  return {len, true, cp};
}

// Length of the white-space code point starting at pos, or 0.
std::size_t space_at(std::string_view text, std::size_t pos) {
  const Step step = decode_one(text, pos);
  return (step.ok && is_unicode_space(step.cp)) ? step.len : 0;
}

// Length of the white-space code point ending just before end, or 0.
std::size_t space_before(std::string_view text, std::size_t end) {
  // No white-space character takes more than three bytes in UTF-8. The length must match exactly,
  // so that the character ends at `end`: for E3 80 80 (U+3000), lengths 1 and 2 start on a
  // continuation byte and fail, and 3 matches.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (space_at(text, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::optional<CodePoint> first_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const Step step = decode_one(text, 0);
  if (!step.ok) return std::nullopt;
  return CodePoint{step.cp, step.len};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Step step = decode_one(bytes, pos);
    if (!step.ok) return false;
    pos += step.len;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Step step = decode_one(bytes, pos);
    if (step.ok) {
      out.append(bytes.substr(pos, step.len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    pos += step.len;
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
      // One byte is enough even inside a longer character: its continuation bytes are ill-formed
      // as a start, so they never count as space and the piece keeps them.
      ++pos;
      continue;
    }
    if (pos > start) pieces.push_back(text.substr(start, pos - start));
    pos += len;
    start = pos;
  }
  // The last piece has no space after it to close it; after trailing space, start equals pos and
  // nothing is added.
  if (pos > start) pieces.push_back(text.substr(start, pos - start));
  return pieces;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // A CR at the very end of the text, with no LF after it, stays in the line.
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

char shown_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F ? '?' : c;
}

std::string shown_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = shown_byte(c);
  return out;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits shows in ec, trailing characters in end; max is a separate,
  // narrower limit.
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_signed(std::string_view text, std::int64_t min, std::int64_t max) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A sign has already been taken off, and parse_unsigned would accept another '+', so "-+5" is
  // turned into an empty text, which it refuses. The limit is 2^63, one above INT64_MAX, to let
  // the magnitude of INT64_MIN through.
  const auto magnitude = parse_unsigned(text.empty() || text.front() != '+' ? text : std::string_view{},
                                        static_cast<std::uint64_t>(INT64_MAX) + 1);
  if (!magnitude) return std::nullopt;
  if (!negative && *magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  // Negating while still unsigned avoids signed overflow: for 2^63, 0 - 2^63 wraps to 2^63, which
  // converts to INT64_MIN.
  const std::int64_t value =
      negative ? static_cast<std::int64_t>(0 - *magnitude) : static_cast<std::int64_t>(*magnitude);
  if (value < min || value > max) return std::nullopt;
  return value;
}

}  // namespace quorv

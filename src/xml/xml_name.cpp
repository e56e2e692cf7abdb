/*
 * Measures the XML name at the front of a text by walking it one code point at a time. The first
 * is tested against the narrower start set and the later ones against the wider set, and the walk
 * stops at the first that fails its test or does not decode.
 */
#include "xml/xml_name.h"

#include "base/text.h"

namespace quorv {
namespace {

struct Range {
  char32_t first, last;
};

// Non-ASCII NameStartChar ranges.
constexpr Range kNameStart[] = {{0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},
                                {0x37F, 0x1FFF},  {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
                                {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}};
// What NameChar adds to them outside ASCII.
constexpr Range kNameRest[] = {{0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}};

template <std::size_t N>
bool in(const Range (&ranges)[N], char32_t cp) {
  for (const Range& r : ranges) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

bool is_ascii_name_start(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }

// The range tables begin above ASCII, so code points below 0x80 must be settled by the explicit
// tests.
bool is_name_start(char32_t cp) { return cp < 0x80 ? is_ascii_name_start(cp) : in(kNameStart, cp); }

bool is_name_char(char32_t cp) {
  if (cp < 0x80) return is_ascii_name_start(cp) || (cp >= '0' && cp <= '9') || cp == '-' || cp == '.';
  return in(kNameStart, cp) || in(kNameRest, cp);
}

}  // namespace

// In "a1=" the walk stops at '=' and gives 2; "1a" gives 0, since a digit cannot start a name.
std::size_t xml_name_length(std::string_view text) {
  std::size_t len = 0;
  while (len < text.size()) {
    // Names are nearly always ASCII: one byte, no decoding.
    const auto byte = static_cast<unsigned char>(text[len]);
    const std::optional<CodePoint> cp = byte < 0x80 ? CodePoint{byte, 1} : first_code_point(text.substr(len));
    if (!cp || !(len == 0 ? is_name_start(cp->value) : is_name_char(cp->value))) break;
    len += cp->length;
  }
  return len;
}

}  // namespace quorv

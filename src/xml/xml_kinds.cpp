/*
 * Trims a text and parses it within the range its kind allows, handing signed results back as
 * their 64-bit pattern so that one return type serves all kinds.
 */
#include "xml/xml_kinds.h"

#include "base/text.h"

namespace quorv {
namespace {

std::optional<std::uint64_t> as_bits(std::optional<std::int64_t> value) {
  if (!value) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

}  // namespace

std::optional<std::uint64_t> parse_number(std::string_view text, NumberKind kind) {
  const std::string_view number = trim(text);
  switch (kind) {
    case NumberKind::i32:
      return as_bits(parse_i32(number));
    case NumberKind::u32:
      return parse_u32(number);
    case NumberKind::i32_or_u32:
      // Unsigned goes first, so 4294967295 is taken as it stands; what fails there, such as -1, is
      // tried as signed.
      if (auto value = parse_u32(number)) return value;
      return as_bits(parse_i32(number));
    case NumberKind::i64:
      return as_bits(parse_signed(number, INT64_MIN, INT64_MAX));
    case NumberKind::u64:
      return parse_unsigned(number, UINT64_MAX);
    case NumberKind::i64_or_u64:
      if (auto value = parse_unsigned(number, UINT64_MAX)) return value;
      return as_bits(parse_signed(number, INT64_MIN, INT64_MAX));
  }
  return std::nullopt;
}

}  // namespace quorv

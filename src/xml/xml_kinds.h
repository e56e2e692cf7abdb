// The kinds of value an XML description is made of, each with both of its
// directions side by side: how a value is spelled in a text or an attribute,
// and how it is stored back from one. Also how an element of an array names
// its place, and which places are written at all.
//
// Reading is lenient by design: a missing text (nullptr) or an unreadable one
// stores zero, and nothing is reported.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "records/records.h"
#include "xml/xml_writer.h"

namespace quorv {

// The range a text must fit before its low bits are stored in a field.
enum class NumberKind {
  i32,
  u32,
  i32_or_u32,  // an unsigned 32-bit field: negative numbers too, and every value it can be written with
  i64,
  u64,
  i64_or_u64,  // an unsigned 64-bit field: negative numbers too, and every value it can be written with
};

// The text, stripped of white space at both ends, as a decimal number of the
// kind (optional '+', '-' for the signed kinds), given as its two's-complement
// 64-bit pattern; nothing when it is not one.
std::optional<std::uint64_t> parse_number(std::string_view text, NumberKind kind);

// The number stored in T by keeping its low bits (300 in 8 bits is 44, -1 in
// 16 bits is 65535); 0 when the text is missing or unreadable.
template <std::integral T>
T number_as(const std::string* text, NumberKind kind = NumberKind::i32) {
  return text ? static_cast<T>(parse_number(*text, kind).value_or(0)) : T{0};
}

// A number field, written as its own type and read within the range of `kind`.
struct Number {
  NumberKind kind = NumberKind::i32;

  template <std::integral T>
  std::string spell(T value) const {
    return xml_number(value);
  }
  template <std::integral T>
  void read(T& field, const std::string* text) const {
    field = number_as<T>(text, kind);
  }
};

inline constexpr Number kU32{NumberKind::u32};
inline constexpr Number kI32OrU32{NumberKind::i32_or_u32};
inline constexpr Number kI64{NumberKind::i64};
inline constexpr Number kU64{NumberKind::u64};
inline constexpr Number kI64OrU64{NumberKind::i64_or_u64};

// A text field: the text it holds, stored back cut to the field's size.
struct Text {
  template <std::size_t N>
  std::string spell(const TextField<N>& field) const {
    return field.text();
  }
  template <std::size_t N>
  void read(TextField<N>& field, const std::string* text) const {
    field.set(text ? std::string_view(*text) : std::string_view());
  }
};

// A boolean: written as one of two words, read back by a rule of its own,
// since each flag of the file has always been read differently.
struct Flag {
  std::string_view yes, no;
  bool (*rule)(const std::string* text);

  std::string spell(bool value) const { return std::string(value ? yes : no); }
  void read(bool& field, const std::string* text) const { field = rule(text); }
};

// The kind a field has when a description names none: texts for text fields,
// signed 32-bit numbers for every integer. Flags always name theirs.
template <typename T>
struct DefaultKind {
  using type = Number;
};
template <std::size_t N>
struct DefaultKind<TextField<N>> {
  using type = Text;
};
template <typename T>
using KindOf = typename DefaultKind<std::remove_const_t<T>>::type;

// How an element names the place of an array it fills.
struct PlaceRule {
  std::string_view attribute;
  NumberKind kind = NumberKind::i32;
  bool skip_unplaced = false;  // missing or unreadable attribute: skip instead of place 0
};

// Which places of an array are written; reading takes whatever is there.
enum class Written {
  always,
  unless_empty,  // a place whose record is empty() produces no line
};

template <typename T>
bool left_out(Written written, const T& value) {
  if constexpr (requires { value.empty(); }) {
    return written == Written::unless_empty && value.empty();
  } else {
    return false;
  }
}

}  // namespace quorv

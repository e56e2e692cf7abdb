// The record shapes the account and seal files share, each written and read
// side by side: numbers of every kind, texts, dates, positions, items,
// affects, statistics, skill bars and arrays filled by place or in sequence.
//
// Reading is lenient by design: a missing element or attribute leaves zero,
// an unreadable value reads as zero, and nothing is reported.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/records.h"
#include "xml/xml.h"
#include "xml/xml_writer.h"

namespace quorv {

// The range a text must fit before its low bits are stored in a field.
enum class NumberKind {
  i32,
  u32,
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

// Lookups that take a missing parent as one without children or attributes.
const XmlElement* child_of(const XmlElement* parent, std::string_view name);
const std::string* child_text(const XmlElement* parent, std::string_view name);
const std::string* attribute_of(const XmlElement* element, std::string_view name);

template <std::integral T>
T child_number(const XmlElement* parent, std::string_view name, NumberKind kind = NumberKind::i32) {
  return number_as<T>(child_text(parent, name), kind);
}

template <std::integral T>
T attribute_number(const XmlElement* element, std::string_view name, NumberKind kind = NumberKind::i32) {
  return number_as<T>(attribute_of(element, name), kind);
}

template <std::size_t N>
void read_text(TextField<N>& field, const std::string* text) {
  if (text) field.set(*text);
}

DateTime read_date(const XmlElement* date);
Position read_position(const XmlElement* position);
Item read_item(const XmlElement& item);
Affect read_affect(const XmlElement& affect);
Status read_status(const XmlElement* status);

// How an element names the place of an array it fills.
struct PlaceRule {
  std::string_view attribute;
  NumberKind kind = NumberKind::i32;
  bool skip_unplaced = false;  // missing or unreadable attribute: skip instead of place 0
};

// Nothing when the element names no valid place below `places`.
std::optional<std::size_t> place_of(const XmlElement& element, const PlaceRule& rule, std::size_t places);

// Every `child` element of `list`, in document order, read into the place it
// names; a later element for the same place replaces the earlier one.
template <typename T, std::size_t N, typename Read>
void read_places(std::array<T, N>& places, const XmlElement* list, std::string_view child, const PlaceRule& rule,
                 Read read) {
  if (list == nullptr) return;
  for (const XmlElement& element : list->children) {
    if (element.name != child) continue;
    if (const auto place = place_of(element, rule, N)) places[*place] = read(element);
  }
}

// The first N `child` elements of `list` fill places 0 to N-1 in order.
template <typename T, std::size_t N, typename Read>
void read_sequence(std::array<T, N>& values, const XmlElement* list, std::string_view child, Read read) {
  if (list == nullptr) return;
  std::size_t filled = 0;
  for (const XmlElement& element : list->children) {
    if (filled == N) return;
    if (element.name == child) values[filled++] = read(element);
  }
}

template <std::size_t N>
void read_skillbar(std::array<std::uint8_t, N>& bar, const XmlElement* list) {
  read_places(bar, list, "sk", {"index"}, [](const XmlElement& sk) { return number_as<std::uint8_t>(&sk.text); });
}

void write_date(XmlWriter& out, std::string_view name, const DateTime& date);
void write_position(XmlWriter& out, std::string_view name, const Position& position);
void write_item(XmlWriter& out, std::string_view name, std::string_view place_attribute, std::size_t place,
                const Item& item);
// A container of `item` elements with attribute `slot`; empty places are left
// out when only_filled is set.
void write_item_list(XmlWriter& out, std::string_view name, std::span<const Item> items, bool only_filled);
void write_affects(XmlWriter& out, std::span<const Affect, kAffects> affects);
void write_status(XmlWriter& out, std::string_view name, const Status& status);
void write_skillbar(XmlWriter& out, std::string_view name, std::span<const std::uint8_t> bar);

}  // namespace quorv

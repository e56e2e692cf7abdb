/*
 * Turns the records that characters are made of into XML and back. On the way in, read functions
 * look up children or attributes of a parsed element and convert their text to numbers through
 * shared helpers; on the way out, write functions send the same names to an XmlWriter, so a name
 * changed on one side must change on the other. Nothing is kept between calls. Array places travel
 * as attributes beside the record, and place_of turns such an attribute back into a checked
 * position.
 */
#include "xml/xml_fields.h"

#include "base/text.h"

namespace quorv {
namespace {

// Keeps the two's complement pattern, sign extended to 64 bits: -1 becomes 18446744073709551615,
// whose low 8, 16 or 32 bits are again all ones. An empty optional stays empty.
std::optional<std::uint64_t> as_bits(std::optional<std::int64_t> value) {
  if (!value) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

}  // namespace

// Signed and unsigned kinds share one return type, so a caller sees a negative number as a huge
// value. Surrounding space is trimmed first, and an empty result means the text did not parse as
// that kind.
std::optional<std::uint64_t> parse_number(std::string_view text, NumberKind kind) {
  const std::string_view number = trim(text);
  switch (kind) {
    case NumberKind::i32:
      return as_bits(parse_i32(number));
    case NumberKind::u32:
      return parse_u32(number);
    case NumberKind::i64:
      return as_bits(parse_signed(number, INT64_MIN, INT64_MAX));
    case NumberKind::u64:
      return parse_unsigned(number, UINT64_MAX);
    case NumberKind::i64_or_u64:
      // Unsigned goes first so that values above INT64_MAX are kept; only text it refuses gets the
      // signed attempt.
      if (auto value = parse_unsigned(number, UINT64_MAX)) return value;
      return as_bits(parse_signed(number, INT64_MIN, INT64_MAX));
  }
  // Each case returns, so only a kind without a case gets here.
  return std::nullopt;
}

// A null parent gives a null child, which lets lookups be chained without a test at each level.
const XmlElement* child_of(const XmlElement* parent, std::string_view name) {
  return parent ? parent->first_child(name) : nullptr;
}

// The pointer leads into the tree and lasts only as long as it does. Null means no such child; a
// child without text gives a pointer to an empty string.
const std::string* child_text(const XmlElement* parent, std::string_view name) {
  const XmlElement* child = child_of(parent, name);
  return child ? &child->text : nullptr;
}

const std::string* attribute_of(const XmlElement* element, std::string_view name) {
  return element ? element->attribute(name) : nullptr;
}

// An empty result tells the caller to leave the element out.
std::optional<std::size_t> place_of(const XmlElement& element, const PlaceRule& rule, std::size_t places) {
  const std::string* value = element.attribute(rule.attribute);
  const auto place = value ? parse_number(*value, rule.kind) : std::nullopt;
  // A missing or unreadable place either drops the element or counts as place 0, as the rule says.
  // That 0 skips the range test below, so `places` must be at least 1, and several unplaced
  // elements all get the same place.
  if (!place) return rule.skip_unplaced ? std::nullopt : std::optional<std::size_t>(0);
  // A negative place is a huge bit pattern here, so one test covers both ends.
  if (*place >= places) return std::nullopt;
  return static_cast<std::size_t>(*place);
}

// Designated initialisers must follow the declaration order of the struct's fields, here and in
// the readers below.
DateTime read_date(const XmlElement* date) {
  return DateTime{
      .day = child_number<std::int32_t>(date, "day"),
      .month = child_number<std::int32_t>(date, "month"),
      .year = child_number<std::int32_t>(date, "year"),
      .hour = child_number<std::int32_t>(date, "hour"),
      .minute = child_number<std::int32_t>(date, "minute"),
      .second = child_number<std::int32_t>(date, "second"),
  };
}

Position read_position(const XmlElement* position) {
  return Position{
      .x = attribute_number<std::uint16_t>(position, "x"),
      .y = attribute_number<std::uint16_t>(position, "y"),
  };
}

// The item's place in its array is not part of the record; place_of reads it separately.
Item read_item(const XmlElement& item) {
  return Item{
      .itemId = attribute_number<std::uint16_t>(&item, "itemId"),
      .ef0 = attribute_number<std::uint8_t>(&item, "ef0"),
      .efv0 = attribute_number<std::uint8_t>(&item, "efv0"),
      .ef1 = attribute_number<std::uint8_t>(&item, "ef1"),
      .efv1 = attribute_number<std::uint8_t>(&item, "efv1"),
      .ef2 = attribute_number<std::uint8_t>(&item, "ef2"),
      .efv2 = attribute_number<std::uint8_t>(&item, "efv2"),
  };
}

// `time` is read as a signed 32-bit number like every affect attribute, so a
// time above 2147483647 reads back as 0; only the binary form keeps it.
Affect read_affect(const XmlElement& affect) {
  // `index` is a field of the affect itself. Its place in the array is the separate attribute
  // `skillIndex`, which is not read here.
  return Affect{
      .index = attribute_number<std::uint8_t>(&affect, "index"),
      .master = attribute_number<std::uint8_t>(&affect, "master"),
      .value = attribute_number<std::uint16_t>(&affect, "value"),
      .time = attribute_number<std::uint32_t>(&affect, "time"),
  };
}

// The four masteries are attributes of a nested element, unlike the other fields, which are
// children of their own. A null status makes `mastery` null too.
Status read_status(const XmlElement* status) {
  const XmlElement* mastery = child_of(status, "mastery");
  return Status{
      .level = child_number<std::uint32_t>(status, "level", NumberKind::u32),
      .defense = child_number<std::uint32_t>(status, "defense", NumberKind::u32),
      .attack = child_number<std::uint32_t>(status, "attack", NumberKind::u32),
      .merchant = child_number<std::uint8_t>(status, "merchant", NumberKind::u32),
      .move = child_number<std::uint8_t>(status, "move"),
      .maxHp = child_number<std::int32_t>(status, "maxHp"),
      .maxMp = child_number<std::int32_t>(status, "maxMp"),
      .curHp = child_number<std::int32_t>(status, "curHp"),
      .curMp = child_number<std::int32_t>(status, "curMp"),
      .str = child_number<std::uint16_t>(status, "str"),
      .int_ = child_number<std::uint16_t>(status, "int"),
      .des = child_number<std::uint16_t>(status, "des"),
      .con = child_number<std::uint16_t>(status, "con"),
      .mastery = {attribute_number<std::uint16_t>(mastery, "mastery0"),
                  attribute_number<std::uint16_t>(mastery, "mastery1"),
                  attribute_number<std::uint16_t>(mastery, "mastery2"),
                  attribute_number<std::uint16_t>(mastery, "mastery3")},
  };
}

void write_date(XmlWriter& out, std::string_view name, const DateTime& date) {
  out.start(name);
  out.number("day", date.day);
  out.number("month", date.month);
  out.number("year", date.year);
  out.number("hour", date.hour);
  out.number("minute", date.minute);
  out.number("second", date.second);
  out.end(name);
}

void write_position(XmlWriter& out, std::string_view name, const Position& position) {
  out.attributes(name, {{"x", xml_number(position.x)}, {"y", xml_number(position.y)}});
}

// The caller names the attribute that carries the place, since it depends on the container.
void write_item(XmlWriter& out, std::string_view name, std::string_view place_attribute, std::size_t place,
                const Item& item) {
  out.attributes(name, {{"itemId", xml_number(item.itemId)},
                        {place_attribute, xml_number(place)},
                        {"ef0", xml_number(item.ef0)},
                        {"efv0", xml_number(item.efv0)},
                        {"ef1", xml_number(item.ef1)},
                        {"efv1", xml_number(item.efv1)},
                        {"ef2", xml_number(item.ef2)},
                        {"efv2", xml_number(item.efv2)}});
}

// Skipped items still use up their place: with only_filled, a filled, an empty and a filled item
// are written as slots 0 and 2. Readers must therefore go by `slot`, not by order. The enclosing
// element is written even when no item is.
void write_item_list(XmlWriter& out, std::string_view name, std::span<const Item> items, bool only_filled) {
  out.start(name);
  for (std::size_t place = 0; place < items.size(); ++place) {
    if (!only_filled || !items[place].empty()) write_item(out, "item", "slot", place, items[place]);
  }
  out.end(name);
}

// Empty affects are written too, so there are exactly kAffects elements, with `skillIndex` running
// from 0.
void write_affects(XmlWriter& out, std::span<const Affect, kAffects> affects) {
  out.start("affects");
  for (std::size_t place = 0; place < affects.size(); ++place) {
    const Affect& affect = affects[place];
    out.attributes("affect", {{"index", xml_number(affect.index)},
                              {"master", xml_number(affect.master)},
                              {"value", xml_number(affect.value)},
                              {"time", xml_number(affect.time)},
                              {"skillIndex", xml_number(place)}});
  }
  out.end("affects");
}

void write_status(XmlWriter& out, std::string_view name, const Status& status) {
  out.start(name);
  out.number("level", status.level);
  out.number("defense", status.defense);
  out.number("attack", status.attack);
  out.number("merchant", status.merchant);
  out.number("move", status.move);
  out.number("maxHp", status.maxHp);
  out.number("maxMp", status.maxMp);
  out.number("curHp", status.curHp);
  out.number("curMp", status.curMp);
  out.number("str", status.str);
  out.number("int", status.int_);
  out.number("des", status.des);
  out.number("con", status.con);
  out.attributes("mastery", {{"mastery0", xml_number(status.mastery[0])},
                             {"mastery1", xml_number(status.mastery[1])},
                             {"mastery2", xml_number(status.mastery[2])},
                             {"mastery3", xml_number(status.mastery[3])}});
  out.end(name);
}

// Zero entries are not left out: a bar of 5, 0 gives `index` 0 with 5 and `index` 1 with 0.
void write_skillbar(XmlWriter& out, std::string_view name, std::span<const std::uint8_t> bar) {
  out.start(name);
  for (std::size_t place = 0; place < bar.size(); ++place) {
    out.entry("sk", {"index", xml_number(place)}, xml_number(bar[place]));
  }
  out.end(name);
}

}  // namespace quorv

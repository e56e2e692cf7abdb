// The writing side of an XML description (xml/xml_fields.h): every element
// the description names becomes lines of one XmlWriter, in the order named.
//
// An element's attributes and text are held until its first child or its end
// shows which kind it is: with children a container, with a text one line,
// with neither an attribute element (start tag, then end tag on the next line).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_kinds.h"
#include "xml/xml_writer.h"

namespace quorv {

class XmlOut {
 public:
  // An attribute of the element being described; attributes and text come
  // before its first child.
  template <typename T, typename Kind = KindOf<T>>
  void attribute(std::string_view name, const T& value, const Kind& kind = {}) {
    attributes_.push_back({name, kind.spell(value)});
  }
  // The text of the element being described.
  template <typename T, typename Kind = KindOf<T>>
  void content(const T& value, const Kind& kind = {}) {
    text_ = kind.spell(value);
  }
  // A text element holding one value.
  template <typename T, typename Kind = KindOf<T>>
  void value(std::string_view name, const T& value, const Kind& kind = {}) {
    element(name, [&] { content(value, kind); });
  }

  template <std::invocable Describe>
  void element(std::string_view name, Describe describe) {
    open(name);
    describe();
    close(name);
  }
  // An element holding a record, as the record's own description has it.
  template <typename Record>
    requires(!std::invocable<Record>)
  void element(std::string_view name, const Record& record) {
    element(name, [&] { describe(*this, record); });
  }

  // One `child` element per place, in place order, each carrying its place
  // where the entry's description calls place().
  template <typename T, std::size_t N, typename Entry>
  void places(std::string_view child, const std::array<T, N>& array, const PlaceRule& rule, Written written,
              Entry entry) {
    for (std::size_t place = 0; place < N; ++place) {
      if (left_out(written, array[place])) continue;
      open(child);
      place_ = Place{rule.attribute, place};
      entry(array[place]);
      close(child);
    }
  }
  template <typename T, std::size_t N>
  void places(std::string_view child, const std::array<T, N>& array, const PlaceRule& rule, Written written) {
    places(child, array, rule, written, [&](const T& record) { describe(*this, record); });
  }
  // The place attribute of the element being described, when it fills a
  // place; nothing otherwise (a character in a seal file has no slot).
  void place();

  // One `child` element per entry, in order.
  template <typename T, std::size_t N, typename Entry>
  void sequence(std::string_view child, const std::array<T, N>& array, Entry entry) {
    for (const T& value : array) element(child, [&] { entry(value); });
  }

  // Lines only when the value is not empty.
  template <typename T, std::invocable Describe>
  void unless_empty(const T& value, Describe describe) {
    if (!value.empty()) describe();
  }
  // A field whose shape writes and reads itself (see the shape's comment).
  template <typename T, typename Shape>
  void custom(std::string_view name, const T& value, const Shape& shape) {
    flush();
    shape.write(out_, name, value);
  }

  // The text so far; left empty.
  std::string take() { return out_.take(); }

 private:
  struct Place {
    std::string_view attribute;
    std::size_t number;
  };

  void open(std::string_view name);
  void close(std::string_view name);
  // Writes the held start tag: the element turned out to be a container.
  void flush();

  XmlWriter out_;
  // The element whose start tag is held, if any: only ever the innermost.
  std::optional<std::string_view> held_;
  std::vector<XmlAttribute> attributes_;
  std::optional<std::string> text_;
  std::optional<Place> place_;
};

}  // namespace quorv

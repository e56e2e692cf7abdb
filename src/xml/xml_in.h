// The reading side of an XML description (xml/xml_fields.h): every element
// the description names is looked up in the tree and its values are stored in
// the record. Wherever a child of a name is read, the first one is meant; a
// missing element reads as one without text, attributes or children, so
// everything below it stays zero.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "xml/xml.h"
#include "xml/xml_kinds.h"

namespace quorv {

class XmlIn {
 public:
  // Reads what is described of this element; nullptr reads as all zero.
  explicit XmlIn(const XmlElement* element) : element_(element) {}

  template <typename T, typename Kind = KindOf<T>>
  void attribute(std::string_view name, T& field, const Kind& kind = {}) const {
    kind.read(field, attribute_text(name));
  }
  template <typename T, typename Kind = KindOf<T>>
  void content(T& field, const Kind& kind = {}) const {
    kind.read(field, element_ ? &element_->text : nullptr);
  }
  template <typename T, typename Kind = KindOf<T>>
  void value(std::string_view name, T& field, const Kind& kind = {}) {
    element(name, [&] { content(field, kind); });
  }

  template <std::invocable Describe>
  void element(std::string_view name, Describe describe) {
    const XmlElement* parent = std::exchange(element_, child(name));
    describe();
    element_ = parent;
  }
  template <typename Record>
    requires(!std::invocable<Record>)
  void element(std::string_view name, Record& record) {
    element(name, [&] { describe(*this, record); });
  }

  // Every `child` element in document order, read afresh into the place it
  // names; a later element for the same place replaces the earlier one.
  template <typename T, std::size_t N, typename Entry>
  void places(std::string_view child, std::array<T, N>& array, const PlaceRule& rule, Written, Entry entry) {
    if (element_ == nullptr) return;
    const XmlElement* parent = element_;
    for (const XmlElement& candidate : parent->children) {
      if (candidate.name != child) continue;
      const auto place = place_of(candidate, rule, N);
      if (!place) continue;
      array[*place] = T{};
      element_ = &candidate;
      entry(array[*place]);
    }
    element_ = parent;
  }
  template <typename T, std::size_t N>
  void places(std::string_view child, std::array<T, N>& array, const PlaceRule& rule, Written written) {
    places(child, array, rule, written, [&](T& record) { describe(*this, record); });
  }
  // The place was taken when the element was chosen.
  void place() const {}

  // The first N `child` elements fill entries 0 to N-1 in document order.
  template <typename T, std::size_t N, typename Entry>
  void sequence(std::string_view child, std::array<T, N>& array, Entry entry) {
    if (element_ == nullptr) return;
    const XmlElement* parent = element_;
    std::size_t filled = 0;
    for (const XmlElement& candidate : parent->children) {
      if (filled == N) break;
      if (candidate.name != child) continue;
      array[filled] = T{};
      element_ = &candidate;
      entry(array[filled++]);
    }
    element_ = parent;
  }

  // Whatever the writer leaves out is read when it is there.
  template <typename T, std::invocable Describe>
  void unless_empty(const T&, Describe describe) {
    describe();
  }
  // A field whose shape writes and reads itself (see the shape's comment).
  template <typename T, typename Shape>
  void custom(std::string_view name, T& value, const Shape& shape) const {
    shape.read(child(name), value);
  }

 private:
  const XmlElement* child(std::string_view name) const;
  const std::string* attribute_text(std::string_view name) const;
  // Nothing when the element names no valid place below `places`.
  static std::optional<std::size_t> place_of(const XmlElement& element, const PlaceRule& rule, std::size_t places);

  const XmlElement* element_;
};

}  // namespace quorv

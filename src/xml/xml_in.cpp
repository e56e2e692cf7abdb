#include "xml/xml_in.h"

namespace quorv {

const XmlElement* XmlIn::child(std::string_view name) const {
  return element_ ? element_->first_child(name) : nullptr;
}

const std::string* XmlIn::attribute_text(std::string_view name) const {
  return element_ ? element_->attribute(name) : nullptr;
}

std::optional<std::size_t> XmlIn::place_of(const XmlElement& element, const PlaceRule& rule, std::size_t places) {
  const std::string* value = element.attribute(rule.attribute);
  const auto place = value ? parse_number(*value, rule.kind) : std::nullopt;
  if (!place) return rule.skip_unplaced ? std::nullopt : std::optional<std::size_t>(0);
  // A negative place is a huge bit pattern here, so one test covers both ends.
  if (*place >= places) return std::nullopt;
  return static_cast<std::size_t>(*place);
}

}  // namespace quorv

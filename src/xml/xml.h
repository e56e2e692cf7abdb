// The element tree the account and seal readers work on, and the reader that
// builds it from XML text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorv {

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // document order
  std::string text;  // stripped runs of character data plus resolved references
  std::vector<XmlElement> children;  // document order

  // The first child of that name, or nullptr.
  const XmlElement* first_child(std::string_view child_name) const;
  // The value of the first attribute of that name, or nullptr.
  const std::string* attribute(std::string_view attribute_name) const;
};

// Deeper documents are refused: the tree is freed and walked recursively, and
// no account comes near this depth.
inline constexpr std::size_t kMaxXmlDepth = 256;

// The root element with everything inside it; nothing when the text is not
// well-formed, nests deeper than kMaxXmlDepth or holds no element. A second
// top-level element makes the text not well-formed; of two attributes with
// the same name both are kept and lookups see the first.
std::optional<XmlElement> read_xml_tree(std::string_view text);

}  // namespace quorv

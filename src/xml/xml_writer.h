// The line-oriented XML builder behind the account and seal files. Every
// element starts its own line, indented two spaces per level of nesting, and
// every line ends with one line feed; nothing else is ever written.
#pragma once

#include <concepts>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quorv {

struct XmlAttribute {
  std::string_view name;
  std::string value;  // unescaped
};

using XmlAttributes = std::span<const XmlAttribute>;

// Decimal, no leading zeros, '-' only when negative; 8-bit values as numbers.
template <std::integral T>
std::string xml_number(T value) {
  return fmt::to_string(+value);
}

// Appends the text with `"`, `&`, `<`, `>` as entities and every character
// below U+0020 as `&#NN;` (at least two digits), so that no control byte
// reaches the file raw and each one reads back as it was.
void append_escaped(std::string& out, std::string_view text);

class XmlWriter {
 public:
  // A container's start tag; what follows nests one level deeper.
  void start(std::string_view name, XmlAttributes attributes = {});
  // Closes the innermost container.
  void end(std::string_view name);
  // `<name a="1">text</name>` on one line: a text element, or a skill-bar
  // entry with its place.
  void text(std::string_view name, XmlAttributes attributes, std::string_view text);
  // `<name a="1" b="2"/>` on one line.
  void empty(std::string_view name, XmlAttributes attributes);

  // The text so far; the writer is left empty.
  std::string take();

 private:
  void open_tag(std::string_view name, XmlAttributes attributes);
  void close_tag(std::string_view name);

  std::string out_;
  std::size_t depth_ = 0;
};

}  // namespace quorv

#include "xml/xml.h"

#include <cstdint>

#include "base/text.h"
#include "base/text_file.h"
#include "xml/xml_name.h"

namespace quorv {
namespace {


bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Non-ASCII bytes are let through as name characters: names are only ever
// compared byte for byte, never classified.
bool is_name_start(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

std::size_t name_length(std::string_view text) {
  if (text.empty() || !is_name_start(text[0])) return 0;
  std::size_t len = 1;
  while (len < text.size() && is_name_char(text[len])) ++len;
  return len;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A reference as it stands at the start of a text ('&' first).
struct Reference {
  std::size_t length;      // '&' to ';' inclusive
  bool resolved;           // false for an entity this reader does not know
  std::string characters;  // what it stands for; the reference itself when unresolved
};

// `&#N;` / `&#xN;`. The value is capped while it is accumulated, so a long
// run of digits cannot overflow; zero and surrogates are no characters.
std::optional<Reference> character_reference(std::string_view text) {
  const bool hex = text.size() > 2 && text[2] == 'x';
  std::size_t pos = hex ? 3 : 2;
  const std::size_t first_digit = pos;
  std::uint32_t value = 0;
  for (int digit; pos < text.size() && (digit = digit_value(text[pos], hex)) >= 0; ++pos) {
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    if (value > 0x10FFFF) return std::nullopt;
  }
  if (pos == first_digit || pos >= text.size() || text[pos] != ';') return std::nullopt;
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  Reference ref{pos + 1, true, {}};
  append_utf8(ref.characters, value);
  return ref;
}

// Nothing when the '&' does not start a reference at all. Unlike element
// names, the entity name is held to the XML name rules: a '&' followed by
// anything else (a no-break space, say) is a bare ampersand.
std::optional<Reference> read_reference(std::string_view text) {
  if (text.size() > 1 && text[1] == '#') return character_reference(text);
  const std::size_t len = xml_name_length(text.substr(1));
  if (len == 0 || 1 + len >= text.size() || text[1 + len] != ';') return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}};
  const std::string_view name = text.substr(1, len);
  for (const auto& [entity, characters] : kEntities) {
    if (name == entity) return Reference{len + 2, true, std::string(characters)};
  }
  return Reference{len + 2, false, std::string(text.substr(0, len + 2))};
}

// Attribute normalisation for CDATA attributes: references replaced, each
// literal tab, line feed, carriage return (or CR LF pair) one space. A value
// with a reference we cannot resolve is kept exactly as written. Nothing when
// a '&' starts no reference.
std::optional<std::string> attribute_value(std::string_view raw) {
  std::string out;
  bool unresolved = false;
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c == '&') {
      const auto ref = read_reference(raw.substr(i));
      if (!ref) return std::nullopt;
      unresolved = unresolved || !ref->resolved;
      out += ref->characters;
      i += ref->length;
      continue;
    }
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    ++i;
  }
  if (unresolved) return std::string(raw);
  return out;
}

// Builds the tree with an explicit stack of open elements, so the depth of
// the input never becomes depth of the call stack.
class TreeReader {
 public:
  explicit TreeReader(std::string_view text) : text_(text) {}

  std::optional<XmlElement> read() {
    if (text_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
    while (pos_ < text_.size()) {
      if (!step()) return std::nullopt;
    }
    if (!open_.empty()) return std::nullopt;  // the text stops inside an element
    return std::move(root_);
  }

 private:
  bool at(std::string_view prefix) const { return text_.substr(pos_).starts_with(prefix); }
  bool at_end() const { return pos_ >= text_.size(); }

  bool step() {
    if (text_[pos_] != '<') {
      if (!open_.empty()) return character_data();
      pos_ = text_.find('<', pos_);  // outside the root nothing is looked at
      if (pos_ == std::string_view::npos) pos_ = text_.size();
      return true;
    }
    if (at("<!--")) return skip_past(4, "-->");
    if (at("<![CDATA[")) return skip_past(9, "]]>");
    if (at("<!DOCTYPE")) return open_.empty() && skip_doctype();
    if (at("<?")) return skip_past(2, "?>");
    if (at("</")) return end_tag();
    return start_tag();
  }

  bool skip_past(std::size_t opener, std::string_view terminator) {
    const std::size_t found = text_.find(terminator, pos_ + opener);
    if (found == std::string_view::npos) return false;
    pos_ = found + terminator.size();
    return true;
  }

  // The declaration ends at the first '>' outside quotes and outside its
  // internal subset, whose comments and processing instructions may hold any
  // character, quotes and brackets included, and so are skipped whole.
  bool skip_doctype() {
    pos_ += 9;
    int brackets = 0;
    char quote = 0;
    while (!at_end()) {
      const char c = text_[pos_];
      if (quote != 0) {
        quote = c == quote ? 0 : quote;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (brackets > 0 && at("<!--")) {
        if (!skip_past(4, "-->")) return false;
        continue;
      } else if (brackets > 0 && at("<?")) {
        if (!skip_past(2, "?>")) return false;
        continue;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        ++pos_;
        return true;
      }
      ++pos_;
    }
    return false;
  }

  // True when at least one space was skipped.
  bool skip_space() {
    const std::size_t start = pos_;
    while (!at_end() && is_xml_space(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  std::string_view read_name() {
    const std::size_t len = name_length(text_.substr(pos_));
    const std::string_view name = text_.substr(pos_, len);
    pos_ += len;
    return name;
  }

  bool start_tag() {
    ++pos_;
    XmlElement element;
    element.name = read_name();
    if (element.name.empty()) return false;
    for (;;) {
      const bool spaced = skip_space();
      if (at_end()) return false;
      if (text_[pos_] == '>') {
        ++pos_;
        return open(std::move(element));
      }
      if (at("/>")) {
        pos_ += 2;
        if (!open(std::move(element))) return false;
        close();
        return true;
      }
      if (!spaced || !attribute(element)) return false;
    }
  }

  bool attribute(XmlElement& element) {
    const std::string_view name = read_name();
    if (name.empty()) return false;
    skip_space();
    if (at_end() || text_[pos_] != '=') return false;
    ++pos_;
    skip_space();
    if (at_end() || (text_[pos_] != '"' && text_[pos_] != '\'')) return false;
    const std::size_t close_quote = text_.find(text_[pos_], pos_ + 1);
    if (close_quote == std::string_view::npos) return false;
    const std::string_view raw = text_.substr(pos_ + 1, close_quote - pos_ - 1);
    if (raw.find('<') != std::string_view::npos) return false;
    auto value = attribute_value(raw);
    if (!value) return false;
    element.attributes.emplace_back(std::string(name), std::move(*value));
    pos_ = close_quote + 1;
    return true;
  }

  bool end_tag() {
    pos_ += 2;
    const std::string_view name = read_name();
    skip_space();
    if (at_end() || text_[pos_] != '>') return false;
    ++pos_;
    if (open_.empty() || name.empty() || open_.back().name != name) return false;
    close();
    return true;
  }

  bool open(XmlElement element) {
    if (open_.empty() && root_) return false;  // a second top-level element
    if (open_.size() >= kMaxXmlDepth) return false;
    open_.push_back(std::move(element));
    return true;
  }

  void close() {
    XmlElement done = std::move(open_.back());
    open_.pop_back();
    if (open_.empty()) {
      root_ = std::move(done);
    } else {
      open_.back().children.push_back(std::move(done));
    }
  }

  // Each run between references and markup adds its stripped self, so white
  // space touching a reference or a child element is lost.
  bool character_data() {
    std::string& text = open_.back().text;
    std::size_t run_start = pos_;
    for (;;) {
      pos_ = text_.find_first_of("<&", pos_);
      if (pos_ == std::string_view::npos) pos_ = text_.size();
      text += trim(text_.substr(run_start, pos_ - run_start));
      if (at_end() || text_[pos_] == '<') return true;
      const auto ref = read_reference(text_.substr(pos_));
      if (!ref) return false;
      text += ref->characters;
      pos_ += ref->length;
      run_start = pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<XmlElement> open_;
  std::optional<XmlElement> root_;
};

}  // namespace

const XmlElement* XmlElement::first_child(std::string_view child_name) const {
  for (const XmlElement& child : children) {
    if (child.name == child_name) return &child;
  }
  return nullptr;
}

const std::string* XmlElement::attribute(std::string_view attribute_name) const {
  for (const auto& [key, value] : attributes) {
    if (key == attribute_name) return &value;
  }
  return nullptr;
}

std::optional<XmlElement> read_xml_tree(std::string_view text) { return TreeReader(text).read(); }

}  // namespace quorv

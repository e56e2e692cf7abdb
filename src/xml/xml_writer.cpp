/*
 * Builds the document by appending to one string, with a depth counter setting the indent. A
 * container's start raises the depth after its own line and its end lowers it before, so both tags
 * line up; one-line elements leave it alone.
 */
#include "xml/xml_writer.h"

#include <iterator>
#include <utility>

namespace quorv {

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        // The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from being taken
        // for control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          fmt::format_to(std::back_inserter(out), "&#{:02};", static_cast<int>(c));
        } else {
          out += c;
        }
    }
  }
}

// Leaves the tag open for '>' or '/>'.
void XmlWriter::open_tag(std::string_view name, XmlAttributes attributes) {
  out_.append(2 * depth_, ' ');
  out_ += '<';
  out_ += name;
  for (const XmlAttribute& attribute : attributes) {
    out_ += ' ';
    out_ += attribute.name;
    out_ += "=\"";
    append_escaped(out_, attribute.value);
    out_ += '"';
  }
}

void XmlWriter::close_tag(std::string_view name) {
  out_ += "</";
  out_ += name;
  out_ += ">\n";
}

void XmlWriter::start(std::string_view name, XmlAttributes attributes) {
  open_tag(name, attributes);
  out_ += ">\n";
  ++depth_;
}

void XmlWriter::end(std::string_view name) {
  // At depth 0 a decrement would wrap the unsigned counter and ask for an enormous indent.
  if (depth_ > 0) --depth_;
  out_.append(2 * depth_, ' ');
  close_tag(name);
}

void XmlWriter::text(std::string_view name, XmlAttributes attributes, std::string_view text) {
  open_tag(name, attributes);
  out_ += '>';
  append_escaped(out_, text);
  close_tag(name);
}

void XmlWriter::empty(std::string_view name, XmlAttributes attributes) {
  open_tag(name, attributes);
  out_ += "/>\n";
}

std::string XmlWriter::take() {
  // The next document starts at the left margin even if containers were still open.
  depth_ = 0;
  return std::exchange(out_, {});
}

}  // namespace quorv

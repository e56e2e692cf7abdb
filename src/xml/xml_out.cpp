/*
 * Opening a child writes the parent's held start tag before the held state is reused, so when
 * close() finds nothing held, only the end tag is still due.
 */
#include "xml/xml_out.h"

namespace quorv {

void XmlOut::place() {
  if (place_) attribute(place_->attribute, place_->number);
}

void XmlOut::open(std::string_view name) {
  flush();
  held_ = name;
  attributes_.clear();
  text_.reset();
  place_.reset();
}

void XmlOut::flush() {
  if (!held_) return;
  out_.start(*held_, attributes_);
  held_.reset();
}

void XmlOut::close(std::string_view name) {
  if (!held_) {
    out_.end(name);
    return;
  }
  if (text_) {
    out_.text(name, attributes_, *text_);
  } else {
    out_.start(name, attributes_);
    out_.end(name);
  }
  held_.reset();
}

}  // namespace quorv

// XML names as the XML 1.0 grammar defines them (Name, NameStartChar,
// NameChar), for the places where telling a name from anything else decides
// whether a document is well-formed.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorv {

// The length in bytes of the XML name the text starts with; 0 when it does
// not start with one. Ill-formed UTF-8 ends the name.
std::size_t xml_name_length(std::string_view text);

}  // namespace quorv

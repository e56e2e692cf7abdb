// The `mob` element: one character, the same in an account file (with its
// slot) and in a seal file (without). Its reader is read_character
// (filedb/account_xml.h).
#pragma once

#include <cstddef>
#include <optional>

#include "records/records.h"
#include "xml/xml_writer.h"

namespace quorv {

// Writes the character; `slot` becomes the attribute `index` when given.
void write_character(XmlWriter& out, const Player& player, std::optional<std::size_t> slot);

}  // namespace quorv

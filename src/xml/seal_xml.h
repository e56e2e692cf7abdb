// The seal file: its summary values, its skills and the sealed character as
// a `mob` element (xml/character_xml.h), written and read by one description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/seal.h"

namespace quorv {

// The seal file text, root element `seal`. `number` is not written.
std::string write_seal_xml(const Seal& seal);

// Nothing when the text is not well-formed or has no `seal` element as root
// or as a child of the root. `number` is set to the number given.
std::optional<Seal> read_seal_xml(std::string_view text, std::int32_t number);

}  // namespace quorv

// The characters a new character name may use. Names become file names in
// the character-name index, so anything beyond this small set is refused.
#pragma once

#include <string_view>

namespace quorv {

// True when every character is '-', a digit or an ASCII letter. The empty
// name passes here; the name index refuses it.
bool is_allowed_character_name(std::string_view name);

}  // namespace quorv

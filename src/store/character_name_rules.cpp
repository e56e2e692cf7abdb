/*
 * Accepts names made only of ASCII letters, digits and hyphens; an empty name passes.
 */
#include "store/name_rules.h"

#include <algorithm>

namespace quorv {

bool is_allowed_character_name(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

}  // namespace quorv

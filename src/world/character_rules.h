// What the character requests share about a character slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/records.h"

namespace quorv {

// Equipment place 0 holds the face; its effect value 1 byte is the mark of how
// the character was made.
inline constexpr std::size_t kFacePlace = 0;
// A skill-bar entry with no skill on it.
inline constexpr std::uint8_t kEmptySkill = 255;

// The face item keeps a copy of its number's low byte in effect 1.
inline void set_face(Item& place, std::uint16_t face, std::uint8_t low_byte, std::uint8_t mark) {
  place.itemId = face;
  place.ef1 = low_byte;
  place.efv1 = mark;
}

inline bool valid_character_slot(std::int32_t slot) {
  return slot >= 0 && slot < static_cast<std::int32_t>(kCharacterSlots);
}

}  // namespace quorv

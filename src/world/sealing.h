// Turning a character into a seal and back. A seal travels in the game as
// one item whose effect values carry the seal's number.
#pragma once

#include <cstdint>

#include "records/records.h"
#include "records/seal.h"

namespace quorv {

inline constexpr std::uint16_t kSealItemId = 3443;

// The item handed out for seal `number`: effects 0 and 1 are 59 and carry
// the number's second and first byte.
Item seal_item(std::int32_t number);

// The number an item's effect values 0 and 1 carry.
std::int32_t seal_number(const Item& item);

// The seal of a character: the character without its guild, inventory
// places 60 and 61 and a few dates and counters, and the summary values
// SealInfo shows.
Seal seal_of(const Player& character);

// The character a seal opens into, under its new name: no gold, no guild,
// and the dates and points of its time with the old owner cleared.
Player opened_character(const Seal& seal, std::string_view name);

}  // namespace quorv

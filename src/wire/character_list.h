// The summary of an account's characters that game servers show on their
// character selection screen.
#pragma once

#include <array>
#include <cstdint>

#include "base/byte_io.h"
#include "records/records.h"

namespace quorv {

// The summary of an account's four character slots sent to game servers.
struct CharacterList {
  std::array<std::uint16_t, 4> x, y;
  std::array<TextField<16>, 4> name;
  std::array<Status, 4> status;
  std::array<std::array<Item, kEquipPlaces>, 4> equips;
  std::array<std::uint16_t, 4> guildIndex;
  std::array<std::int32_t, 4> gold;
  std::array<std::int64_t, 4> experience;
  bool operator==(const CharacterList&) const = default;
};

// Builds the list; a face item 22..25 or 32 in equipment place 0 is shown as
// the value of that place's effect 1 byte (the account keeps its item).
CharacterList build_character_list(const Account& account);
void encode(ByteWriter& w, const CharacterList& v);

}  // namespace quorv

#include "wire/character_list.h"
#include "records/layout.h"
#include "records/record_walk.h"

namespace quorv {
namespace {

// Face items the game server draws from the place's effect 1 byte instead.
bool shows_face_from_effect(std::uint16_t itemId) { return (itemId >= 22 && itemId <= 25) || itemId == 32; }

}  // namespace

CharacterList build_character_list(const Account& account) {
  CharacterList list{};
  for (std::size_t s = 0; s < kCharacterSlots; ++s) {
    const PlayerBase& base = account.characters[s].base;
    list.x[s] = base.lastPosition.x;
    list.y[s] = base.lastPosition.y;
    list.name[s] = base.name;
    list.status[s] = base.currentStatus;
    list.equips[s] = base.equips;
    Item& face = list.equips[s][0];
    if (shows_face_from_effect(face.itemId)) face.itemId = face.ef1;
    list.guildIndex[s] = base.guildIndex;
    list.gold[s] = base.gold;
    list.experience[s] = base.experience;
  }
  return list;
}

// Laid out field by field across the four slots, not slot by slot.
void encode(ByteWriter& w, const CharacterList& v) {
  record_walk::Put io(w);
  io(v.x, v.y, v.name);  // 0, 8, 16
  for (const Status& status : v.status) record_walk::walk(io, status);  // 80
  for (const auto& equips : v.equips) {                                  // 272
    for (const Item& item : equips) record_walk::walk(io, item);
  }
  io(v.guildIndex, v.gold, v.experience);  // 848, 856, 872
}

}  // namespace quorv

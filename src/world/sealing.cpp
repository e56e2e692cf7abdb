#include "world/sealing.h"

namespace quorv {
namespace {

constexpr std::uint8_t kSealEffect = 59;
// Inventory places a seal never carries.
constexpr std::size_t kEmptiedPlaces[] = {60, 61};
// The face place's effect value 1 is the creation mark; from this mark on a
// sealed character loses its mortal slot.
constexpr std::uint8_t kMortalSlotLostMark = 3;

// Skill 0 comes from the highest of learn bits 23, 15 and 7 that is set,
// counted within the class's block of 24; skills 1 to 8 stand for learn bits
// 24 to 31 (96 to 103 when set). -1 marks a skill not learnt.
void put_skills(Seal& seal, const PlayerBase& base) {
  const auto learnt = [&](int bit) { return (base.learn >> bit) & 1u; };
  const int class_first = base.classInfo * 24;
  seal.skills[0] = -1;
  for (const int tier : {23, 15, 7}) {
    if (learnt(tier)) {
      seal.skills[0] = static_cast<std::int16_t>(class_first + tier);
      break;
    }
  }
  for (int k = 0; k < 8; ++k) seal.skills[1 + k] = learnt(24 + k) ? static_cast<std::int16_t>(96 + k) : -1;
}

void put_summary(Seal& seal, const Player& character) {
  const PlayerBase& base = character.base;
  const Item& face = base.equips[0];
  seal.face = face.ef1;
  seal.level = static_cast<std::int16_t>(base.baseStatus.level);
  seal.STR = static_cast<std::int16_t>(base.baseStatus.str);
  seal.INT = static_cast<std::int16_t>(base.baseStatus.int_);
  seal.DEX = static_cast<std::int16_t>(base.baseStatus.des);
  seal.CON = static_cast<std::int16_t>(base.baseStatus.con);
  seal.evolution = face.efv1;
  put_skills(seal, base);
}

}  // namespace

Item seal_item(std::int32_t number) {
  const auto bits = static_cast<std::uint32_t>(number);
  return Item{.itemId = kSealItemId,
              .ef0 = kSealEffect,
              .efv0 = static_cast<std::uint8_t>(bits >> 8),
              .ef1 = kSealEffect,
              .efv1 = static_cast<std::uint8_t>(bits),
              .ef2 = 0,
              .efv2 = 0};
}

std::int32_t seal_number(const Item& item) { return item.efv0 * 256 + item.efv1; }

Seal seal_of(const Player& character) {
  Seal seal{};
  put_summary(seal, character);
  Player& c = seal.character;
  c = character;
  c.base.guildIndex = 0;
  c.base.guildMemberType = 0;
  for (const std::size_t place : kEmptiedPlaces) c.base.inventory[place] = Item{};
  c.hallEnter = 0;
  c.fame = 0;
  c.pesaEnter = 0;
  c.saude = c.escritura = c.revigorante = c.daily.battlePass = DateTime{};
  c.contribution.points = 0;
  if (c.base.equips[0].efv1 >= kMortalSlotLostMark) c.mortalSlot = -1;
  return seal;
}

Player opened_character(const Seal& seal, std::string_view name) {
  Player c = seal.character;
  c.base.gold = 0;
  c.base.guildIndex = 0;
  c.base.guildMemberType = 0;
  c.revigorante = c.reservedDate1 = c.reservedDate2 = c.lastKickOut = DateTime{};
  c.rvrPoints = 0;
  c.base.name.set(name);
  return c;
}

}  // namespace quorv

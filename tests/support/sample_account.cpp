/*
 * Builds deterministic account records for store tests. sample_account derives its values from a
 * name and a tag and calls sample_player for each character slot, while account_head copies the
 * fields left in a cut file into an otherwise empty account.
 */
#include "support/sample_account.h"

#include <string>

namespace quorv {
namespace {

Player sample_player(int tag, std::size_t slot) {
  const auto t = static_cast<std::uint16_t>(tag);
  Player p{};
  p.base.name.set("Hero" + std::to_string(slot) + "t" + std::to_string(tag));
  // The slot is added so that characters of one account differ too: tag 2 in slot 3 gives 2003.
  p.base.gold = 1000 * tag + static_cast<std::int32_t>(slot);
  // Needs more than 32 bits, so a store that narrows the value changes it.
  p.base.experience = 5'000'000'000LL + tag;
  p.base.baseStatus.level = 10u * t;
  p.base.currentStatus.curHp = -tag;
  p.base.equips[0] = Item{static_cast<std::uint16_t>(20 + t), 1, 2, 3, 4, 5, 6};
  p.base.inventory[5] = Item{static_cast<std::uint16_t>(400 + t + slot), 0, 0, 9, 9, 0, 0};
  p.base.inventory[63] = Item{static_cast<std::uint16_t>(7), 1, static_cast<std::uint8_t>(t), 0, 0, 0, 0};
  p.affects[3] = Affect{2, 1, static_cast<std::uint16_t>(100 + t), 3600u};
  p.pesaEnter = -1;
  p.sub.affects[31] = Affect{5, 0, 7, static_cast<std::uint32_t>(tag)};
  p.contribution.count[9] = tag;
  p.rvrPoints = tag;
  return p;
}

}  // namespace

Account sample_account(std::string_view name, int tag) {
  Account a{};
  a.username.set(name);
  a.password.set("pw" + std::to_string(tag));
  a.cash = 150u * static_cast<std::uint32_t>(tag);
  a.storageGold = 99u + static_cast<std::uint32_t>(tag);
  a.storageItems[3] = Item{static_cast<std::uint16_t>(3000 + tag), 0, 0, 0, 0, 0, 1};
  a.storageItems[127] = Item{9, 9, 9, 9, 9, 9, 9};
  // Every slot gets a name, which matters because a character without one counts as an empty slot.
  for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) a.characters[slot] = sample_player(tag, slot);
  a.unique = -tag;
  a.dailyReceived[6] = true;
  a.weekyear = tag;
  // Only the top bit is set, which no signed 64-bit value can hold as a positive number.
  a.singleGift = 1ULL << 63;
  return a;
}

Account account_head(const Account& full) {
  Account head{};
  head.username = full.username;
  head.password = full.password;
  head.cash = full.cash;
  head.banType = full.banType;
  head.banDate = full.banDate;
  head.token = full.token;
  return head;
}

}  // namespace quorv

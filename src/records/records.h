// The fixed-size account and character records. They hold no pointers and
// nothing of variable length, so they are copied whole: into the online table,
// out of a class template, into a message. Field order is the order of the
// binary layout (records/layout.h); field names are the XML names.
//
// Every record's default (value-initialised, `Record{}`) is all zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorv {

// A fixed-size byte array holding text up to its first zero byte; a text that
// fills the whole array has no terminator.
template <std::size_t N>
struct TextField {
  std::array<std::uint8_t, N> bytes{};

  // Stores at most N bytes of the text and zero-fills the rest. A cut may fall
  // inside a multi-byte character.
  void set(std::string_view text) {
    bytes.fill(0);
    for (std::size_t i = 0; i < N && i < text.size(); ++i) bytes[i] = static_cast<std::uint8_t>(text[i]);
  }
  // The raw bytes before the first zero byte (at most N), not decoded.
  std::string_view raw() const {
    std::size_t len = 0;
    while (len < N && bytes[len] != 0) ++len;
    return {reinterpret_cast<const char*>(bytes.data()), len};
  }
  // The text decoded as UTF-8, invalid sequences replaced by U+FFFD.
  std::string text() const;
  bool empty() const { return bytes[0] == 0; }
  void clear() { bytes.fill(0); }
  bool operator==(const TextField&) const = default;
};

std::string text_field_text(std::string_view raw);  // decode helper behind TextField::text

template <std::size_t N>
std::string TextField<N>::text() const {
  return text_field_text(raw());
}

struct DateTime {
  std::int32_t day, month, year, hour, minute, second;
  bool operator==(const DateTime&) const = default;
};

struct Position {
  std::uint16_t x, y;
  bool operator==(const Position&) const = default;
};

struct Item {
  std::uint16_t itemId;  // 0 = no item
  std::uint8_t ef0, efv0, ef1, efv1, ef2, efv2;
  bool empty() const { return itemId == 0; }
  bool operator==(const Item&) const = default;
};

struct Affect {
  std::uint8_t index, master;
  std::uint16_t value;
  std::uint32_t time;
  bool operator==(const Affect&) const = default;
};

struct Status {
  std::uint32_t level, defense, attack;
  std::uint8_t merchant, move;
  std::int32_t maxHp, maxMp, curHp, curMp;
  // `int_` is the XML `int`, which C++ reserves.
  std::uint16_t str, int_, des, con;
  std::array<std::uint16_t, 4> mastery;
  bool operator==(const Status&) const = default;
};

inline constexpr std::size_t kEquipPlaces = 18;
inline constexpr std::size_t kInventoryPlaces = 64;
inline constexpr std::size_t kStoragePlaces = 128;
inline constexpr std::size_t kAffects = 32;
inline constexpr std::size_t kCharacterSlots = 4;
inline constexpr std::size_t kFriends = 30;
inline constexpr std::size_t kDailyFlags = 7;

struct PlayerBase {
  TextField<16> name;
  std::uint8_t capeInfo, info;
  std::uint16_t guildIndex;
  std::uint8_t classInfo, affectInfo;
  std::uint16_t questInfo;
  std::int32_t gold;
  std::int64_t experience;
  Position lastPosition;
  Status baseStatus, currentStatus;
  std::array<Item, kEquipPlaces> equips;         // place 0 holds the face
  std::array<Item, kInventoryPlaces> inventory;
  std::uint32_t learn, secLearn;
  std::uint16_t statusPoint, masterPoint, skillPoint;
  std::uint8_t critical, saveMana;
  std::array<std::uint8_t, 4> skillbar1;
  std::uint8_t guildMemberType;
  std::array<std::uint8_t, 3> reservedBytes;
  std::int32_t reservedInt;
  bool operator==(const PlayerBase&) const = default;
};

struct SubCharacter {
  std::int32_t subStatus;
  Status status;
  std::array<Item, 2> equips;
  std::array<std::uint8_t, 20> skillbar;
  std::int64_t experience;
  std::uint32_t learn, secLearn;
  std::array<Affect, kAffects> affects;
  std::uint64_t questInfo;
  std::uint8_t soul;
  bool operator==(const SubCharacter&) const = default;
};

struct Counters {
  std::int32_t pvmMob, pvmDeath, pvmBoss, pvpKill, pvpDeath;
  bool operator==(const Counters&) const = default;
};

struct DailyQuest {
  std::int32_t questId;
  std::array<std::uint32_t, 5> mobCount, itemCount;
  bool accepted;
  DateTime lastUpdate, battlePass;
  bool operator==(const DailyQuest&) const = default;
};

struct Contribution {
  std::int32_t dayOfYear;
  std::array<std::int32_t, 10> count;
  std::int32_t points, limit;
  bool operator==(const Contribution&) const = default;
};

struct Player {
  PlayerBase base;
  std::array<Affect, kAffects> affects;
  std::uint64_t info;
  std::uint32_t hallEnter, fame;
  std::int8_t pesaEnter;
  std::uint8_t citizen, soul;
  std::int64_t hold;
  std::array<std::uint8_t, 16> skillbar2;
  std::int32_t reservedA;
  std::int32_t mortalSlot;
  DateTime reservedDate1, reservedDate2;
  DateTime saude, escritura, revigorante;
  SubCharacter sub;
  std::int32_t reservedInt2;
  std::array<Position, 3> nightmares;
  Counters counters;
  std::array<std::int32_t, 10> reservedCounters;
  std::int64_t insignia1, insignia2;
  DailyQuest daily;
  Contribution contribution;
  DateTime lastKickOut;
  std::int32_t rvrPoints;

  // A slot is empty when its name begins with a zero byte.
  bool empty() const { return base.name.empty(); }
  bool operator==(const Player&) const = default;
};

struct Account {
  TextField<16> username;
  TextField<36> password;
  std::uint32_t cash;
  std::uint32_t banType;
  DateTime banDate;
  TextField<16> token;
  std::uint32_t access;
  std::int32_t loginLockYear, loginLockFlag;
  std::uint32_t storageGold;
  std::array<Item, kStoragePlaces> storageItems;
  std::array<Player, kCharacterSlots> characters;
  std::array<TextField<16>, kFriends> friends;
  TextField<16> blockPassword;
  std::int32_t blockStatus;
  std::int64_t insignia;
  TextField<52> tempkey;
  std::int16_t charslot;
  Position position;
  std::int64_t unique;
  std::array<bool, kDailyFlags> dailyReceived;
  std::int32_t weekyear;
  std::int32_t waterDay, waterTotal;
  DateTime divina, sephira;
  std::uint64_t singleGift;
  bool alreadyReseted;
  bool operator==(const Account&) const = default;
};

// The all-zero account: what every free online entry holds.
inline Account empty_account() { return Account{}; }

// Sets the whole character of a slot to zero.
inline void clear_slot(Account& account, std::size_t slot) { account.characters[slot] = Player{}; }

inline bool slot_is_empty(const Account& account, std::size_t slot) { return account.characters[slot].empty(); }

}  // namespace quorv

// One walk per record lists its fields in layout order, with their offsets.
// The same walk drives the encoder (Put) and the decoder (Get), so a field can
// never be written at one offset and read back from another.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <type_traits>

#include "records/records.h"
#include "records/layout.h"

namespace quorv::record_walk {

// Writes each field little-endian at its own width; padding as zero bytes.
class Put {
 public:
  explicit Put(ByteWriter& w) : w_(w) {}
  template <typename... T>
  void operator()(const T&... v) {
    (one(v), ...);
  }
  void pad(std::size_t n) { w_.zeros(n); }

 private:
  void one(bool v) { w_.boolean(v); }
  template <std::integral T>
  void one(T v) {
    const auto u = static_cast<std::make_unsigned_t<T>>(v);
    if constexpr (sizeof(T) == 1) w_.u8(u);
    if constexpr (sizeof(T) == 2) w_.u16(u);
    if constexpr (sizeof(T) == 4) w_.u32(u);
    if constexpr (sizeof(T) == 8) w_.u64(u);
  }
  template <typename T, std::size_t N>
  void one(const std::array<T, N>& a) {
    for (const T& v : a) one(v);
  }
  template <std::size_t N>
  void one(const TextField<N>& t) {
    w_.bytes(t.bytes);
  }

  ByteWriter& w_;
};

// Reads each field; padding is skipped, so whatever stood there is dropped.
class Get {
 public:
  explicit Get(ByteCursor& c) : c_(c) {}
  template <typename... T>
  void operator()(T&... v) {
    (one(v), ...);
  }
  void pad(std::size_t n) { c_.skip(n); }

 private:
  void one(bool& v) { v = c_.boolean(); }
  template <std::integral T>
  void one(T& v) {
    if constexpr (sizeof(T) == 1) v = static_cast<T>(c_.u8());
    if constexpr (sizeof(T) == 2) v = static_cast<T>(c_.u16());
    if constexpr (sizeof(T) == 4) v = static_cast<T>(c_.u32());
    if constexpr (sizeof(T) == 8) v = static_cast<T>(c_.u64());
  }
  template <typename T, std::size_t N>
  void one(std::array<T, N>& a) {
    for (T& v : a) one(v);
  }
  template <std::size_t N>
  void one(TextField<N>& t) {
    c_.bytes(t.bytes);
  }

  ByteCursor& c_;
};

// Matches a record whether it is walked for writing (const) or reading.
template <typename R, typename Record>
concept Is = std::same_as<std::remove_const_t<R>, Record>;

// DateTime, 24 bytes: 0 day, 4 month, 8 year, 12 hour, 16 minute, 20 second.
template <typename Io>
void walk(Io& io, Is<DateTime> auto& v) {
  io(v.day, v.month, v.year, v.hour, v.minute, v.second);
}

template <typename Io>
void walk(Io& io, Is<Position> auto& v) {
  io(v.x, v.y);
}

// Item, 8 bytes: 0 itemId, 2..7 effect / effect value pairs 0, 1, 2.
template <typename Io>
void walk(Io& io, Is<Item> auto& v) {
  io(v.itemId, v.ef0, v.efv0, v.ef1, v.efv1, v.ef2, v.efv2);
}

// Affect, 8 bytes: 0 index, 1 master, 2 value, 4 time.
template <typename Io>
void walk(Io& io, Is<Affect> auto& v) {
  io(v.index, v.master, v.value, v.time);
}

// Status, 48 bytes.
template <typename Io>
void walk(Io& io, Is<Status> auto& v) {
  io(v.level, v.defense, v.attack, v.merchant, v.move);  // 0..13
  io.pad(2);                                             // 14
  io(v.maxHp, v.maxMp, v.curHp, v.curMp);                // 16..31
  io(v.str, v.int_, v.des, v.con, v.mastery);            // 32..47
}

// PlayerBase, 824 bytes.
template <typename Io>
void walk(Io& io, Is<PlayerBase> auto& v) {
  io(v.name, v.capeInfo, v.info, v.guildIndex);        // 0..19
  io(v.classInfo, v.affectInfo, v.questInfo, v.gold);  // 20..27
  io.pad(4);                                           // 28
  io(v.experience);                                    // 32
  walk(io, v.lastPosition);                            // 40
  walk(io, v.baseStatus);                              // 44
  walk(io, v.currentStatus);                           // 92
  for (auto& item : v.equips) walk(io, item);          // 140
  for (auto& item : v.inventory) walk(io, item);       // 284
  io(v.learn, v.secLearn);                             // 796
  io(v.statusPoint, v.masterPoint, v.skillPoint);      // 804
  io(v.critical, v.saveMana, v.skillbar1);             // 810
  io(v.guildMemberType, v.reservedBytes);              // 816
  io(v.reservedInt);                                   // 820
}

// SubCharacter, 369 bytes inside a Player (offsets relative to its start).
template <typename Io>
void walk(Io& io, Is<SubCharacter> auto& v) {
  io(v.subStatus);                                           // 0
  walk(io, v.status);                                        // 4
  for (auto& item : v.equips) walk(io, item);                // 52
  io(v.skillbar, v.experience, v.learn, v.secLearn);         // 68..103
  for (auto& affect : v.affects) walk(io, affect);           // 104
  io(v.questInfo, v.soul);                                   // 360..368
}

// Counters, 20 bytes: pvm mob, pvm death, pvm boss, pvp kill, pvp death.
template <typename Io>
void walk(Io& io, Is<Counters> auto& v) {
  io(v.pvmMob, v.pvmDeath, v.pvmBoss, v.pvpKill, v.pvpDeath);
}

// Contribution, 52 bytes: 0 dayOfYear, 4 count[0..9], 44 points, 48 limit.
template <typename Io>
void walk(Io& io, Is<Contribution> auto& v) {
  io(v.dayOfYear, v.count, v.points, v.limit);
}

// DailyQuest, 96 bytes inside a Player (offsets relative to its start).
template <typename Io>
void walk(Io& io, Is<DailyQuest> auto& v) {
  io(v.questId, v.mobCount, v.itemCount, v.accepted);  // 0..44
  io.pad(3);                                           // 45
  walk(io, v.lastUpdate);                              // 48
  walk(io, v.battlePass);                              // 72
}

// Player, 1892 bytes.
template <typename Io>
void walk(Io& io, Is<Player> auto& v) {
  walk(io, v.base);                                     // 0
  for (auto& affect : v.affects) walk(io, affect);      // 824
  io(v.info, v.hallEnter, v.fame);                      // 1080
  io(v.pesaEnter, v.citizen, v.soul);                   // 1096
  io.pad(1);                                            // 1099
  io(v.hold, v.skillbar2, v.reservedA, v.mortalSlot);   // 1100..1131
  walk(io, v.reservedDate1);                            // 1132
  walk(io, v.reservedDate2);                            // 1156
  walk(io, v.saude);                                    // 1180
  walk(io, v.escritura);                                // 1204
  walk(io, v.revigorante);                              // 1228
  walk(io, v.sub);                                      // 1252
  io.pad(3);                                            // 1621
  io(v.reservedInt2);                                   // 1624
  for (auto& spot : v.nightmares) walk(io, spot);       // 1628
  walk(io, v.counters);                                 // 1640
  io(v.reservedCounters, v.insignia1, v.insignia2);     // 1660..1715
  walk(io, v.daily);                                    // 1716
  walk(io, v.contribution);                             // 1812
  walk(io, v.lastKickOut);                              // 1864
  io(v.rvrPoints);                                      // 1888
}

// Account, 9364 bytes; character slot s starts at 1140 + 1892 * s.
template <typename Io>
void walk(Io& io, Is<Account> auto& v) {
  io(v.username, v.password, v.cash, v.banType);                // 0..59
  walk(io, v.banDate);                                          // 60
  io(v.token, v.access, v.loginLockYear, v.loginLockFlag);      // 84..111
  io(v.storageGold);                                            // 112
  for (auto& item : v.storageItems) walk(io, item);             // 116
  for (auto& player : v.characters) walk(io, player);           // 1140
  io(v.friends, v.blockPassword, v.blockStatus, v.insignia);    // 8708..9215
  io(v.tempkey, v.charslot);                                    // 9216..9269
  walk(io, v.position);                                         // 9270
  io.pad(2);                                                    // 9274
  io(v.unique, v.dailyReceived);                                // 9276..9290
  io.pad(1);                                                    // 9291
  io(v.weekyear, v.waterDay, v.waterTotal);                     // 9292..9303
  walk(io, v.divina);                                           // 9304
  walk(io, v.sephira);                                          // 9328
  io(v.singleGift, v.alreadyReseted);                           // 9352..9360
  io.pad(3);                                                    // 9361
}

}  // namespace quorv::record_walk

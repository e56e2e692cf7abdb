// The online table: which account plays in which entry. An entry is found by
// its account index (server slot * 1000 + client id); online accounts and
// playing characters are found by name through indexes kept beside the
// entries. Entries change only through this class, so the indexes and each
// server slot's user count always agree with the entries.
//
// Every member: caller holds the state lock.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "records/limits.h"
#include "records/records.h"
#include "world/name_index.h"

namespace quorv {

// One row of the online table: the account a game server's client plays.
struct OnlineEntry {
  Account account;
  std::int32_t selectedCharacter;  // -1 after login, 0..3 once playing
  std::uint8_t online;
  std::uint8_t masterLogin;
};

// The table is allocated zeroed and never filled: entries nobody uses stay
// untouched pages that cost no memory. That needs the free entry to be all
// zero bytes (records are, records/records.h) and an entry to be a plain
// aggregate of bytes, which the allocator may bring into being as it is.
static_assert(std::is_trivially_copyable_v<OnlineEntry> && std::is_aggregate_v<OnlineEntry>);

// What a handler may change in an entry: everything but the online flag,
// which only logging in and out moves.
struct EntryFields {
  Account& account;
  std::int32_t& selectedCharacter;
  std::uint8_t& masterLogin;
};

class OnlineTable {
 public:
  OnlineTable();

  static constexpr int size() { return kOnlineEntries; }
  const OnlineEntry& operator[](int index) const { return entries_.get()[index]; }

  // The first entry, in index order, that is online with this username (read
  // as text). Entry 0 is an entry like any other: a sentinel index would hide
  // an account playing there and let it log in a second time.
  std::optional<int> find_account(std::string_view username) const;
  // The first entry, in index order, playing a character of exactly this name
  // whose account has no access level: staff stay out of sight.
  std::optional<int> find_character(const TextField<16>& name) const;

  // Online entries of the slot.
  std::uint32_t user_count(int slot) const { return userCounts_[static_cast<std::size_t>(slot)]; }

  // Logged in with no character chosen yet. An entry already online is left
  // alone, so its server slot's user count is never counted twice.
  void mark_online(int index);
  // The account takes the entry and is marked online; the master-login flag
  // records how it got in.
  void log_in(int index, const Account& account, bool master);
  // Back to the empty entry, without saving. An entry already free is left
  // alone, so the user count never drops for an account that was not there.
  void clear(int index);
  // The slot's session has ended: every entry of the slot that is online is
  // cleared; entries that are not online keep what they hold.
  void release_slot(int slot);

  // Runs change(EntryFields) on the entry and brings the indexes up to date
  // afterwards, also when the change ends in a fault. Returns what change
  // returns. The change must not call back into the table.
  template <typename Change>
  decltype(auto) edit(int index, Change&& change) {
    const Reindex reindex(*this, index);
    OnlineEntry& entry = entries_.get()[index];
    EntryFields fields{entry.account, entry.selectedCharacter, entry.masterLogin};
    return change(fields);
  }

 private:
  // The names an entry is found by; nothing for a name it is not found by.
  using CharacterName = decltype(TextField<16>::bytes);
  struct Keys {
    std::optional<std::string> account;
    std::optional<CharacterName> character;
    bool operator==(const Keys&) const = default;
  };
  Keys keys_of(int index) const;
  void update_index(int index, const Keys& before);

  // Takes the entry's keys on the way in and files the changed ones on the
  // way out.
  class Reindex {
   public:
    Reindex(OnlineTable& table, int index) : table_(table), index_(index), before_(table.keys_of(index)) {}
    ~Reindex() { table_.update_index(index_, before_); }
    Reindex(const Reindex&) = delete;
    Reindex& operator=(const Reindex&) = delete;

   private:
    OnlineTable& table_;
    int index_;
    Keys before_;
  };

  struct Free {
    void operator()(OnlineEntry* entries) const;
  };
  std::unique_ptr<OnlineEntry, Free> entries_;
  NameIndex accounts_;
  NameIndex characters_;
  std::array<std::uint32_t, kServerSlots> userCounts_{};
};

}  // namespace quorv

// The online table's name indexes against the plain walk they replace: after
// every step of a seeded random walk of logins, logouts, character choices,
// renames, faults and slot releases, each lookup must answer what a walk in
// index order answers, and each slot's user count must match its entries.
#include "world/online_table.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "world/character_rules.h"

namespace quorv {
namespace {

// Few names over few entries, so that names are often held twice and the
// lowest index has to win. The entries reach the first and last of a block
// and of the table.
constexpr std::array<int, 12> kEntries = {0, 1, 2, 999, 1000, 1001, 1500, 2000, 5005, 9000, 9998, 9999};
constexpr std::array<const char*, 4> kAccounts = {"ANA", "BRUNO", "", "CARLA"};
constexpr std::array<const char*, 4> kCharacters = {"Hero", "Mage", "", "hero"};

// The walks the indexes stand in for.
std::optional<int> walk_for_account(const OnlineTable& table, std::string_view name) {
  for (int index = 0; index < table.size(); ++index) {
    if (table[index].online != 0 && table[index].account.username.text() == name) return index;
  }
  return std::nullopt;
}

std::optional<int> walk_for_character(const OnlineTable& table, const TextField<16>& name) {
  for (int index = 0; index < table.size(); ++index) {
    const OnlineEntry& entry = table[index];
    if (entry.online != 1 || entry.account.access != 0 || !valid_character_slot(entry.selectedCharacter)) continue;
    if (entry.account.characters[static_cast<std::size_t>(entry.selectedCharacter)].base.name == name) return index;
  }
  return std::nullopt;
}

class RandomWalk {
 public:
  explicit RandomWalk(unsigned seed) : random_(seed) {}

  void step(OnlineTable& table) {
    const int index = pick(kEntries);
    switch (below(7)) {
      case 0:
        table.log_in(index, some_account(), below(2) == 0);
        break;
      case 1:
        table.mark_online(index);
        break;
      case 2:
        table.clear(index);
        break;
      case 3:  // a character chosen, or a number no slot has
        table.edit(index, [&](EntryFields entry) { entry.selectedCharacter = below(7) - 1; });
        break;
      case 4:  // a character renamed, created or deleted
        table.edit(index, [&](EntryFields entry) {
          entry.account.characters[static_cast<std::size_t>(below(4))].base.name.set(pick(kCharacters));
        });
        break;
      case 5:  // the whole account replaced, access and username included
        table.edit(index, [&](EntryFields entry) { entry.account = some_account(); });
        break;
      case 6:
        if (below(4) == 0) table.release_slot(slot_of_index(index));
        else change_then_fail(table, index);
        break;
    }
  }

 private:
  Account some_account() {
    Account account{};
    account.username.set(pick(kAccounts));
    account.access = below(4) == 0 ? 1 : 0;
    for (Player& character : account.characters) character.base.name.set(pick(kCharacters));
    return account;
  }

  // A handler that changes the entry and then faults: the indexes must
  // still follow what it changed.
  void change_then_fail(OnlineTable& table, int index) {
    try {
      table.edit(index, [&](EntryFields entry) {
        entry.account.username.set(pick(kAccounts));
        entry.selectedCharacter = below(4);
        throw std::runtime_error("fault inside a handler");
      });
    } catch (const std::runtime_error&) {
    }
  }

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  template <typename List>
  typename List::value_type pick(const List& list) {
    return list[static_cast<std::size_t>(below(static_cast<int>(list.size())))];
  }

  std::mt19937 random_;
};

void expect_indexes_match_the_walk(const OnlineTable& table) {
  for (const char* name : kAccounts) {
    EXPECT_EQ(table.find_account(name), walk_for_account(table, name)) << "account '" << name << "'";
  }
  for (const char* name : kCharacters) {
    TextField<16> field;
    field.set(name);
    EXPECT_EQ(table.find_character(field), walk_for_character(table, field)) << "character '" << name << "'";
  }
  std::array<std::uint32_t, kServerSlots> online{};
  for (const int index : kEntries) online[static_cast<std::size_t>(slot_of_index(index))] += table[index].online;
  for (int slot = 0; slot < kServerSlots; ++slot) {
    EXPECT_EQ(table.user_count(slot), online[static_cast<std::size_t>(slot)]) << "slot " << slot;
  }
}

TEST(OnlineTableTest, IndexesAgreeWithTheWalkAfterEveryStep) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto table = std::make_unique<OnlineTable>();
    RandomWalk walk(seed);
    for (int step = 0; step < 400 && !testing::Test::HasFailure(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      walk.step(*table);
      expect_indexes_match_the_walk(*table);
    }
  }
}

TEST(OnlineTableTest, ANewTableIsAllFreeEntries) {
  const auto table = std::make_unique<OnlineTable>();
  for (const int index : kEntries) {
    const OnlineEntry& entry = (*table)[index];
    EXPECT_TRUE(entry.account == Account{} && entry.selectedCharacter == 0 && entry.online == 0 &&
                entry.masterLogin == 0)
        << index;
  }
  EXPECT_EQ(table->find_account(""), std::nullopt) << "free entries are not online under the empty name";
}

}  // namespace
}  // namespace quorv

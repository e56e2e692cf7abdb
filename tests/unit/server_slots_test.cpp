/*
 * Checks how server slots are claimed and released, and what a release does to the accounts online
 * under that slot. Claiming takes the lowest free number, opening is a separate later step, and
 * releasing makes the number available again. Online entries are indexed by slot * 1000 + client,
 * so a release has to reset exactly one block of a thousand.
 */
#include "world/server_slots.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorv {
namespace {

void log_in(World& world, int index, const char* name) {
  Account account{};
  account.username.set(name);
  world.online.log_in(index, account, true);
  // A selection other than 0 makes the later reset visible, since a free entry has 0 here.
  world.online.edit(index, [](EntryFields entry) { entry.selectedCharacter = 2; });
}

bool is_free(const OnlineEntry& entry) {
  return entry.account == Account{} && entry.selectedCharacter == 0 && entry.online == 0 && entry.masterLogin == 0;
}

TEST(ServerSlotsTest, ClaimsTheLowestFreeSlotUntilAllTenAreTaken) {
  auto world = std::make_unique<World>();
  for (int slot = 0; slot < kServerSlots; ++slot) EXPECT_EQ(claim_slot(*world), slot);
  EXPECT_EQ(claim_slot(*world), std::nullopt);

  // Released in the order 6, 2 but claimed again as 2, 6: the number decides, not the order of
  // release.
  release_slot(*world, 6);
  release_slot(*world, 2);

  EXPECT_EQ(claim_slot(*world), 2);
  EXPECT_EQ(claim_slot(*world), 6);
  EXPECT_EQ(claim_slot(*world), std::nullopt);
}

TEST(ServerSlotsTest, ReleaseDropsTheSlotsOnlineAccountsAndNothingElse) {
  auto world = std::make_unique<World>();
  for (int slot = 0; slot < 3; ++slot) {
    ASSERT_EQ(claim_slot(*world), slot);
    open_slot(*world, slot);
  }
  world->serverSlots[1].statusWord = 5;
  // Slot 1 covers 1000 to 1999. Both its ends are filled, and so are the entries right outside,
  // which belong to slots 0 and 2.
  log_in(*world, 999, "NEIGHBOUR0");
  log_in(*world, 1000, "FIRST");
  log_in(*world, 1999, "LAST");
  log_in(*world, 2000, "NEIGHBOUR2");
  // Not online, but holding a relog key: only online entries are reset.
  world->online.edit(1500, [](EntryFields entry) { entry.account.tempkey.set("*1 2"); });
  const Account kept_key = world->online[1500].account;

  release_slot(*world, 1);

  EXPECT_TRUE(is_free(world->online[1000]));
  EXPECT_TRUE(is_free(world->online[1999]));
  EXPECT_EQ(world->online[1500].account, kept_key);
  EXPECT_EQ(world->online[999].online, 1);
  EXPECT_EQ(world->online[2000].online, 1);
  const ServerSlot& row = world->serverSlots[1];
  EXPECT_EQ(row.inUse, 0u);
  EXPECT_EQ(world->online.user_count(1), 0u);
  EXPECT_EQ(row.statusWord, 0u);
  EXPECT_EQ(row.open, 0);
  EXPECT_TRUE(world->serverSlots[0].is_open());
  EXPECT_EQ(world->online.user_count(2), 1u);
  // The lookup by account name must forget the released entries too, while the neighbour can still
  // be found.
  EXPECT_EQ(world->online.find_account("FIRST"), std::nullopt);
  EXPECT_EQ(world->online.find_account("NEIGHBOUR2"), 2000);
}

}  // namespace
}  // namespace quorv

#include "world/server_slots.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorv {
namespace {

void log_in(ServerState& state, int index, const char* name) {
  Account account{};
  account.username.set(name);
  state.online.log_in(index, account, true);
  state.online.edit(index, [](EntryFields entry) { entry.selectedCharacter = 2; });
}

bool is_free(const OnlineEntry& entry) {
  return entry.account == Account{} && entry.selectedCharacter == 0 && entry.online == 0 && entry.masterLogin == 0;
}

TEST(ServerSlotsTest, ClaimsTheLowestFreeSlotUntilAllTenAreTaken) {
  auto state = std::make_unique<ServerState>();
  for (int slot = 0; slot < kServerSlots; ++slot) EXPECT_EQ(claim_slot(*state), slot);
  EXPECT_EQ(claim_slot(*state), std::nullopt);

  release_slot(*state, 6);
  release_slot(*state, 2);

  EXPECT_EQ(claim_slot(*state), 2);
  EXPECT_EQ(claim_slot(*state), 6);
  EXPECT_EQ(claim_slot(*state), std::nullopt);
}

TEST(ServerSlotsTest, ReleaseDropsTheSlotsOnlineAccountsAndNothingElse) {
  auto state = std::make_unique<ServerState>();
  for (int slot = 0; slot < 3; ++slot) {
    ASSERT_EQ(claim_slot(*state), slot);
    open_slot(*state, slot);
  }
  state->serverSlots[1].statusWord = 5;
  log_in(*state, 999, "NEIGHBOUR0");
  log_in(*state, 1000, "FIRST");
  log_in(*state, 1999, "LAST");
  log_in(*state, 2000, "NEIGHBOUR2");
  // Not online, but holding a relog key: only online entries are reset.
  state->online.edit(1500, [](EntryFields entry) { entry.account.tempkey.set("*1 2"); });
  const Account kept_key = state->online[1500].account;

  release_slot(*state, 1);

  EXPECT_TRUE(is_free(state->online[1000]));
  EXPECT_TRUE(is_free(state->online[1999]));
  EXPECT_EQ(state->online[1500].account, kept_key);
  EXPECT_EQ(state->online[999].online, 1);
  EXPECT_EQ(state->online[2000].online, 1);
  const ServerSlot& row = state->serverSlots[1];
  EXPECT_EQ(row.inUse, 0u);
  EXPECT_EQ(state->online.user_count(1), 0u);
  EXPECT_EQ(row.statusWord, 0u);
  EXPECT_EQ(row.open, 0);
  EXPECT_TRUE(state->serverSlots[0].is_open());
  EXPECT_EQ(state->online.user_count(2), 1u);
  EXPECT_EQ(state->online.find_account("FIRST"), std::nullopt);
  EXPECT_EQ(state->online.find_account("NEIGHBOUR2"), 2000);
}

}  // namespace
}  // namespace quorv

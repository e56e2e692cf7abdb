/*
 * Checks the page that lists how busy each of ten server slots is. Every slot gives one number and
 * a space: -1 when free, otherwise the player count times 4/3, rounded down, plus a random 0 to 2.
 * The tests copy the world's generator before writing, so they can predict each draw, and push the
 * store's changes out to files before reading the page.
 */
#include "panel/status_page.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "support/scratch_dir.h"

namespace quorv {
namespace {

class StatusPage : public testing::Test {
 protected:
  ScratchDir dir;
  std::unique_ptr<World> world = std::make_unique<World>(dir.path());
  // The slot's row as given, with `players` accounts online on the slot.
  void seat(int slot, ServerSlot row, int players) {
    world->serverSlots[static_cast<std::size_t>(slot)] = row;
    for (int client = 0; client < players; ++client) {
      Account account{};
      account.username.set(fmt::format("P{}", client));
      // Each slot owns a run of kClientsPerSlot client numbers, so players must not exceed that or
      // they would land in the next slot.
      world->online.log_in(slot * kClientsPerSlot + client, account, false);
    }
  }
};

TEST_F(StatusPage, OneBusySlotAmongFreeOnes) {
  world->settings.serverIndex = 3;
  seat(0, {1, 0, 1}, 30);
  Rng expected_rng = world->rng;
  write_status_page(*world, dir.path());
  ASSERT_TRUE(world->store.write_all_to_files());

  const std::string page = dir.read("www/yarb/servers/serv03.htm");
  EXPECT_TRUE(std::regex_match(page, std::regex("4[0-2] (-1 ){9}"))) << page;
  // 30 players give 30 * 4 / 3 = 40, plus the draw.
  EXPECT_EQ(page, fmt::format("{} -1 -1 -1 -1 -1 -1 -1 -1 -1 ", 40 + expected_rng.number() % 3));
  EXPECT_EQ(world->rng.state(), expected_rng.state());  // one draw per slot in use, none for free ones
}

TEST_F(StatusPage, EveryBusySlotDrawsInSlotOrder) {
  world->settings.serverIndex = 12;
  seat(0, {1, 0, 1}, 3);
  seat(4, {1, 0, 0}, 0);     // claimed, session not yet open: still counted
  seat(9, {1, 7, 1}, 1000);
  seat(5, {0, 0, 0}, 50);    // free whatever its count says
  Rng rng = world->rng;
  // Drawn in separate declarators, which run left to right; inside the format call the order of
  // the draws would be unspecified.
  const std::uint32_t r0 = rng.number() % 3, r4 = rng.number() % 3, r9 = rng.number() % 3;
  write_status_page(*world, dir.path());
  ASSERT_TRUE(world->store.write_all_to_files());
  EXPECT_EQ(dir.read("www/yarb/servers/serv12.htm"),
            fmt::format("{} -1 -1 -1 {} -1 -1 -1 -1 {} ", 4 + r0, r4, 1333 + r9));
}

TEST_F(StatusPage, FileNameFromServerIndex) {
  // The index is padded to two digits, longer ones stay whole, and an unresolved -1 shares the
  // name of 0.
  const struct {
    std::int32_t serverIndex;
    std::string_view file;
  } cases[] = {{-1, "www/yarb/servers/serv00.htm"},
               {0, "www/yarb/servers/serv00.htm"},
               {7, "www/yarb/servers/serv07.htm"},
               {123, "www/yarb/servers/serv123.htm"}};
  for (const auto& c : cases) {
    ScratchDir fresh;
    world = std::make_unique<World>(fresh.path());
    world->settings.serverIndex = c.serverIndex;
    write_status_page(*world, fresh.path());
    ASSERT_TRUE(world->store.write_all_to_files());
    // The whole folder is compared, so a leftover temporary or a second page would fail here.
    EXPECT_EQ(fresh.files(), (std::vector<std::string>{"journal.bin", std::string(c.file)})) << c.serverIndex;
    EXPECT_EQ(fresh.read(c.file), "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 ");
  }
}

}  // namespace
}  // namespace quorv

// Guild and shop requests dispatched in-process: the tables they change, the
// frames they queue and the files they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "wire/opcodes.h"
#include "support/request_harness.h"

namespace quorv::testing {
namespace {

constexpr int kSender = 1;

// With a 16-byte name, the three zero bytes after kingdom put citizen at offset 20 and id at 24.
Body guild_create(std::string_view name, std::uint8_t kingdom, std::int32_t citizen, std::uint32_t id) {
  Body b;
  b.text(name, 16).u8(kingdom).zeros(3).i32(citizen).u32(id);
  return b;
}

// Selector 0 names fame, 1 citizen and 2 guildValue.
Body guild_set_value(std::uint32_t selector, std::int32_t value, std::uint32_t id) {
  Body b;
  b.u32(selector).i32(value).u32(id);
  return b;
}

// Selector 0 names sub1, 1 sub2 and 2 sub3. A clear of 1 empties that field whatever the text
// holds. The cast keeps the bits of a negative id, so -1 travels as 0xFFFF.
Body guild_set_text(std::int16_t id, std::uint16_t selector, std::string_view text, std::uint16_t clear) {
  Body b;
  b.u16(static_cast<std::uint16_t>(id)).u16(selector).text(text, 16).u16(clear);
  return b;
}

// Opens the sender's slot between two others, so that a relay to everyone can be told from a reply
// to the sender alone. Requests go in through the harness, and the checks then look at the world's
// tables, the slots' queues and the files in its folder.
class GuildRequests : public ::testing::Test {
 protected:
  void SetUp() override { h.open({0, kSender, 4}); }

  // Every open slot got the requests relayed, `count` of them.
  void expect_relayed(std::uint16_t opcode, std::size_t count = 1) {
    // take empties a slot's queue, so each check sees just what arrived since the last one. The
    // sender is in the list too: it gets its own request back.
    for (const int slot : {0, kSender, 4}) {
      const auto frames = h.take(slot);
      ASSERT_EQ(frames.size(), count) << slot;
      for (const Frame& frame : frames) {
        EXPECT_EQ(frame_opcode(frame), opcode) << slot;
        EXPECT_EQ(frame_client_id(frame), 77) << slot;
      }
    }
  }

  void expect_nothing_sent() {
    for (const int slot : {0, kSender, 4}) EXPECT_TRUE(h.take(slot).empty()) << slot;
  }

  RequestHarness h;
};

TEST_F(GuildRequests, CreateAddsWritesAndRelaysOnlyANewGuild) {
  h.send(kSender, opcode::GuildCreate, 77, guild_create("Lions", 0x12, 40, 7));

  ASSERT_TRUE(h.world().guilds.contains(7));
  const Guild& lions = h.world().guilds.at(7);
  EXPECT_EQ(lions.name, "Lions");
  EXPECT_EQ(lions.kingdom, 0x12);
  EXPECT_EQ(lions.citizen, 40);
  EXPECT_EQ(lions.fame, 0);
  // Creating a guild writes the file at once. Kingdom 0x12 appears in decimal as 18, and the 0
  // after citizen is guildValue, which the request doesn't carry.
  EXPECT_EQ(h.dir().read("guilds.txt"),
            "#id, fame, kingdom, citizen, name, sub1, sub2, sub3\n0, 1, 1, 1, 1, 1, 1, 1\n"
            "7, 0, 18, 40, 0, Lions, , , \n");
  expect_relayed(opcode::GuildCreate);

  // The same id again: the live guild keeps its values, the file is not
  // rewritten and nobody hears of it.
  h.world().guilds.at(7).fame = 500;
  // A text that no write of the list would produce, so a rewrite would show.
  h.dir().write("guilds.txt", "operator's copy");
  h.send(kSender, opcode::GuildCreate, 77, guild_create("Tigers", 1, 1, 7));
  EXPECT_EQ(h.world().guilds.at(7).name, "Lions");
  EXPECT_EQ(h.world().guilds.at(7).fame, 500);
  EXPECT_EQ(h.dir().read("guilds.txt"), "operator's copy");
  expect_nothing_sent();
}

TEST_F(GuildRequests, CreateOutsideTheIdRangeIsIgnored) {
  // The refusal is silent: the sender gets no answer either.
  for (const std::uint32_t id : {0u, 65535u, 0xFFFFFFFFu}) {
    h.send(kSender, opcode::GuildCreate, 77, guild_create("Nobody", 1, 1, id));
  }
  EXPECT_TRUE(h.world().guilds.empty());
  EXPECT_FALSE(std::filesystem::exists(h.dir().path() / "guilds.txt"));
  expect_nothing_sent();
}

TEST_F(GuildRequests, SetValueChangesTheNamedFieldAndCreatesAMissingGuild) {
  h.send(kSender, opcode::GuildSetValue, 77, guild_set_value(0, 120, 9));
  h.send(kSender, opcode::GuildSetValue, 77, guild_set_value(1, -3, 9));
  // 65536 needs more than 16 bits, so a guildValue cut to that width would read 0.
  h.send(kSender, opcode::GuildSetValue, 77, guild_set_value(2, 65536, 9));

  ASSERT_TRUE(h.world().guilds.contains(9));
  const Guild& g = h.world().guilds.at(9);
  EXPECT_EQ(g.fame, 120);
  EXPECT_EQ(g.citizen, -3);
  EXPECT_EQ(g.guildValue, 65536);
  EXPECT_EQ(g.name, "");
  expect_relayed(opcode::GuildSetValue, 3);
  EXPECT_FALSE(std::filesystem::exists(h.dir().path() / "guilds.txt")) << "changes wait for the next write";

  // Neither an unknown selector nor id 0 or 65535 creates or changes anything.
  h.send(kSender, opcode::GuildSetValue, 77, guild_set_value(3, 1, 10));
  h.send(kSender, opcode::GuildSetValue, 77, guild_set_value(0, 1, 0));
  h.send(kSender, opcode::GuildSetValue, 77, guild_set_value(0, 1, 65535));
  EXPECT_EQ(h.world().guilds.size(), 1u);
  expect_nothing_sent();
}

// Id 0 is accepted here, though GuildCreate and GuildSetValue refuse it. Guild 40 is relayed like
// the rest but has no place in the list: with 128 bytes an entry, it would start at 12 + 40 * 128
// = 5132, the end of the frame.
TEST_F(GuildRequests, SetTextReachesGuildZeroWhichTheListShowsFirst) {
  h.send(kSender, opcode::GuildSetText, 77, guild_set_text(0, 1, "Welcome", 0));
  h.send(kSender, opcode::GuildSetText, 77, guild_set_text(39, 2, "Last", 0));
  h.send(kSender, opcode::GuildSetText, 77, guild_set_text(40, 0, "Beyond", 0));
  expect_relayed(opcode::GuildSetText, 3);
  EXPECT_EQ(h.world().guilds.at(0).sub2, "Welcome");

  h.send(kSender, opcode::GuildList, 77);
  const auto list = h.take(kSender);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0].size(), 5132u);
  EXPECT_EQ(frame_client_id(list[0]), 77);
  // In an entry, sub2 starts at 48 and sub3 at 80. For entry 39, sub3 is at 12 + 4992 + 80 = 5084.
  EXPECT_EQ(text_at(list[0], 12 + 16 + 32, 32), "Welcome");        // entry 0, sub2
  EXPECT_EQ(text_at(list[0], 12 + 39 * 128 + 80, 32), "Last");     // entry 39, sub3
  for (const int slot : {0, 4}) EXPECT_TRUE(h.take(slot).empty()) << "the list goes to the sender only";
}

TEST_F(GuildRequests, SetTextClearsOnFlagOneAndIgnoresBadIdsAndSelectors) {
  h.send(kSender, opcode::GuildSetText, 77, guild_set_text(5, 0, "First", 0));
  // A clear is relayed like any other change, so it counts among the three frames expected below.
  h.send(kSender, opcode::GuildSetText, 77, guild_set_text(5, 0, "ignored text", 1));
  EXPECT_EQ(h.world().guilds.at(5).sub1, "");
  h.send(kSender, opcode::GuildSetText, 77, guild_set_text(5, 0, "Again", 2));
  EXPECT_EQ(h.world().guilds.at(5).sub1, "Again") << "only 1 clears";
  expect_relayed(opcode::GuildSetText, 3);

  h.send(kSender, opcode::GuildSetText, 77, guild_set_text(-1, 0, "Negative", 0));
  h.send(kSender, opcode::GuildSetText, 77, guild_set_text(6, 3, "Selector", 0));
  EXPECT_EQ(h.world().guilds.size(), 1u);
  expect_nothing_sent();
}

TEST_F(GuildRequests, ListAlwaysHoldsFortyEntries) {
  h.send(kSender, opcode::GuildList, 3);
  const auto list = h.take(kSender);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].size(), 5132u);
  // With no guilds, the list keeps its full length and the 5120 bytes after the header are zero.
  EXPECT_TRUE(std::all_of(list[0].begin() + 12, list[0].end(), [](std::uint8_t b) { return b == 0; }));
}

// Shared start of the purchase and stock requests. ShopSetStock appends the new stock as a third
// number, at frame offset 20.
Body shop_numbers(std::int32_t shop, std::int32_t entry) {
  Body b;
  b.i32(shop).i32(entry);
  return b;
}

constexpr std::string_view kDonateHead =
    "# Loja\n# 0 = Brevan\n# 1 = Coltis\n# 2 = Dunmere\n# 3 = Felwick\n# 5 = Harrowby\n\n"
    "#loja, index, avaible, price, loop, item info\n";

class ShopRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    h.open({0, kSender});
    // The order here is price, loop, avaible, while a row of Donate.txt puts avaible first: this
    // entry is written as 2, 3, 5, 100, 1 and then its seven item numbers.
    place(2, 3) = ShopEntry{100, 1, 5, Item{412, 1, 2, 3, 4, 5, 6}};
  }

  ShopEntry& place(int shop, int index) { return h.world().shops[shop][index]; }

  RequestHarness h;
};

TEST_F(ShopRequests, PurchaseLowersTheStockExceptUnlimited) {
  const struct {
    std::int32_t before, after;
  } cases[] = {{5, 4}, {1, 0}, {-1, -1}, {0, -1}, {-2, -3}, {INT32_MIN, INT32_MAX}};
  // The cases share one entry, so each sets its own stock first. The last one wraps from INT32_MIN
  // to INT32_MAX, which is why the file checked after the loop holds 2147483647.
  for (const auto& c : cases) {
    place(2, 3).avaible = c.before;
    h.send(kSender, opcode::ShopPurchase, 21, shop_numbers(2, 3));
    EXPECT_EQ(place(2, 3).avaible, c.after) << c.before;
    for (const int slot : {0, kSender}) {
      const auto frames = h.take(slot);
      ASSERT_EQ(frames.size(), 1u);
      // A purchase is announced under its own opcode, whereas ShopSetStock and ShopReload are
      // relayed under the one they came with.
      EXPECT_EQ(frame_opcode(frames[0]), opcode::ShopPurchased);
      EXPECT_EQ(frame_client_id(frames[0]), 21);
      EXPECT_EQ(i32_at(frames[0], 12), 2);
      EXPECT_EQ(i32_at(frames[0], 16), 3);
    }
  }
  EXPECT_EQ(h.dir().read("Donate.txt"), std::string(kDonateHead) + "2, 3, 2147483647, 100, 1, 412, 1, 2, 3, 4, 5, 6\n");
}

TEST_F(ShopRequests, InvalidPlacesChangeNothingButAreStillAnnouncedAndWritten) {
  const struct {
    std::int32_t shop, entry;
  } cases[] = {{-1, 3}, {10, 3}, {2, -1}, {2, 27}};
  for (const auto& c : cases) {
    // Removed in each round, so the file read at the end must come from one of this round's two
    // requests. It lists the one valid entry with its stock of 5 untouched.
    std::filesystem::remove(h.dir().path() / "Donate.txt");
    h.send(kSender, opcode::ShopPurchase, 21, shop_numbers(c.shop, c.entry));
    const auto frames = h.take(0);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(i32_at(frames[0], 12), c.shop);
    EXPECT_EQ(i32_at(frames[0], 16), c.entry);
    h.send(kSender, opcode::ShopSetStock, 21, Body(shop_numbers(c.shop, c.entry)).i32(9));
    EXPECT_EQ(h.take(0).size(), 1u);
    EXPECT_EQ(place(2, 3).avaible, 5);
    EXPECT_EQ(h.dir().read("Donate.txt"), std::string(kDonateHead) + "2, 3, 5, 100, 1, 412, 1, 2, 3, 4, 5, 6\n");
  }
}

TEST_F(ShopRequests, SetStockStoresRelaysAndWrites) {
  h.send(kSender, opcode::ShopSetStock, 21, Body(shop_numbers(2, 3)).i32(-1));
  // The stock is set to the number sent, not changed by it, and -1 makes the entry unlimited.
  EXPECT_EQ(place(2, 3).avaible, -1);
  for (const int slot : {0, kSender}) {
    const auto frames = h.take(slot);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frame_opcode(frames[0]), opcode::ShopSetStock);
    EXPECT_EQ(i32_at(frames[0], 20), -1);
  }
  EXPECT_EQ(h.dir().read("Donate.txt"), std::string(kDonateHead) + "2, 3, -1, 100, 1, 412, 1, 2, 3, 4, 5, 6\n");
}

TEST_F(ShopRequests, ReloadReadsTheFileOrKeepsTheTableAndRelaysEitherWay) {
  h.send(kSender, opcode::ShopReload, 21);
  EXPECT_EQ(place(2, 3).avaible, 5) << "no Donate.txt: the table stays";
  for (const int slot : {0, kSender}) EXPECT_EQ(h.take(slot).size(), 1u);

  h.dir().write("Donate.txt", "0, 26, 7, 50, 0, 900\n");
  h.send(kSender, opcode::ShopReload, 21);
  // Unlike the guild list, a file that is found replaces the whole table: it has no row for shop
  // 2, index 3, so that item goes back to 0. The row gives shop 0, index 26, avaible 7, price 50,
  // loop 0 and item 900, and may leave out the remaining item numbers.
  EXPECT_EQ(place(2, 3).item.itemId, 0);
  EXPECT_EQ(place(0, 26).item.itemId, 900);
  EXPECT_EQ(place(0, 26).avaible, 7);
  for (const int slot : {0, kSender}) {
    const auto frames = h.take(slot);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frame_opcode(frames[0]), opcode::ShopReload);
  }
}

}  // namespace
}  // namespace quorv::testing

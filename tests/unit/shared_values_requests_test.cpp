// The shared values, notices and the friend list dispatched in-process.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "wire/opcodes.h"
#include "support/request_harness.h"

namespace quorv::testing {
namespace {

class SharedValues : public ::testing::Test {
 protected:
  // Slot 2 stays closed, leaving a gap that a broadcast has to step over.
  void SetUp() override { h.open({0, 1, 3}); }

  // The one frame each open slot got; they must be alike.
  Frame broadcast_frame() {
    Frame first;
    for (const int slot : {0, 1, 3}) {
      auto frames = h.take(slot);
      EXPECT_EQ(frames.size(), 1u) << slot;
      // A function that returns a value cannot use ASSERT, so a missing frame yields an empty one,
      // and the caller's size check then stops the test.
      if (frames.empty()) return {};
      frames[0][2] = frames[0][3] = 0;  // key selector and checksum differ per copy
      // Slot 0 comes first in the list, so the reference frame is set before any comparison.
      if (slot == 0) first = frames[0];
      EXPECT_EQ(frames[0], first) << slot;
    }
    return first;
  }

  void expect_nothing_sent() {
    for (const int slot : {0, 1, 3}) EXPECT_TRUE(h.take(slot).empty()) << slot;
  }

  RequestHarness h;
};

// Mode 1 doubles, any other tested mode halves, and the result is then limited to 1 to 35. So 20
// doubled is 40 and becomes 35, while 1 halved is 0 and becomes 1. Doubling 0x7FFFFFFF must end at
// 35 as well; wrapped to 32 bits it would be -2 and end at 1.
TEST_F(SharedValues, SapphireDoublesOrHalvesWithinOneToThirtyFiveAndIsSaved) {
  const struct {
    std::int32_t before, mode, after;
  } cases[] = {
      {20, 1, 35}, {17, 1, 34}, {1, 0, 1}, {0, 1, 1}, {35, 0, 17}, {35, 7, 17},
      {5, -1, 2},  {0x7FFFFFFF, 1, 35}, {1000, 0, 35},
  };
  for (const auto& c : cases) {
    h.world().sapphire = c.before;
    // Config.txt holds both values, so the expected text needs a known seal number.
    h.world().lastSeal = 300;
    h.send(1, opcode::SapphireChange, 9, Body().i32(c.mode));
    EXPECT_EQ(h.world().sapphire, c.after) << c.before << " mode " << c.mode;
    const Frame sent = broadcast_frame();
    ASSERT_EQ(sent.size(), 16u);
    EXPECT_EQ(frame_opcode(sent), opcode::SapphireChange);
    EXPECT_EQ(frame_client_id(sent), 0);
    // The broadcast repeats the mode from the request; the resulting value is not in it.
    EXPECT_EQ(i32_at(sent, 12), c.mode);
    EXPECT_EQ(h.dir().read("Config.txt"), fmt::format("Sapphire {}\r\nLastSeal 300\r\n", c.after));
  }
}

// The table keeps the low 16 bits as a signed number, 0x8001 or -32767, but the broadcast carries
// all 32 bits as they came.
TEST_F(SharedValues, ValueTablesStoreLowBitsAndAnnounceTheValueAsReceived) {
  const struct {
    std::uint16_t opcode;
    // A pointer to member lets the same checks run on either table.
    std::vector<std::int16_t> World::*table;
  } tables[] = {{opcode::ValueTable1Set, &World::valueTable1}, {opcode::ValueTable2Set, &World::valueTable2}};
  for (const auto& t : tables) {
    h.send(1, t.opcode, 9, Body().u32(65534).i32(0x12348001));
    EXPECT_EQ((h.world().*t.table)[65534], static_cast<std::int16_t>(0x8001));
    const Frame sent = broadcast_frame();
    ASSERT_EQ(sent.size(), 24u);
    EXPECT_EQ(frame_opcode(sent), t.opcode);
    EXPECT_EQ(i32_at(sent, 12), 65534);
    EXPECT_EQ(i32_at(sent, 16), 0x12348001);
    EXPECT_EQ(i32_at(sent, 20), 0);

    // Index 0 and index 65535 are both refused without a broadcast, so 65534 above is the highest
    // index accepted.
    for (const std::uint32_t index : {0u, 65535u}) h.send(1, t.opcode, 9, Body().u32(index).i32(5));
    EXPECT_EQ((h.world().*t.table)[0], 0);
    expect_nothing_sent();
  }
  EXPECT_EQ(h.world().valueTable1[1], 0) << "the tables are separate";
}

TEST_F(SharedValues, OnlyTheFirstEventClaimCounts) {
  // Only the five bytes "week " are sent. The stored block is 16 bytes long and the rest of it is
  // zero.
  h.send(3, opcode::EventClaim, 9, Body().text("week 12", 5));
  EXPECT_EQ(h.world().eventClaimHolder, 3);
  const std::array<std::uint8_t, 16> block{'w', 'e', 'e', 'k', ' '};
  EXPECT_EQ(h.world().eventClaim, block);
  const Frame sent = broadcast_frame();
  ASSERT_EQ(sent.size(), 16u);
  EXPECT_EQ(frame_opcode(sent), opcode::EventClaimed);
  EXPECT_EQ(i32_at(sent, 12), 3);

  h.send(0, opcode::EventClaim, 9, Body().text("other", 16));
  // The holder itself cannot replace its claim either, and neither late claim gets an answer.
  h.send(3, opcode::EventClaim, 9, Body().text("again", 16));
  EXPECT_EQ(h.world().eventClaimHolder, 3);
  EXPECT_EQ(h.world().eventClaim, block);
  expect_nothing_sent();
}

// The client id in the header picks the entry, not the slot the frame came in on: the report
// arrives on slot 1 but fills entry 9. Ten entries of 20 bytes after the header make 212 bytes, so
// 9 is the last entry and 10 is ignored.
TEST_F(SharedValues, ServerInfoReportFillsTheSendersEntryUnlessItsNumberIsTooHigh) {
  Body entry;
  for (int i = 1; i <= 5; ++i) entry.i32(-i);
  h.send(1, opcode::ServerInfoReport, 9, entry);
  const Frame sent = broadcast_frame();
  ASSERT_EQ(sent.size(), 212u);
  EXPECT_EQ(frame_opcode(sent), opcode::ServerInfoTable);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(i32_at(sent, 12 + 9 * 20 + 4 * i), -(i + 1));
  // Entries 0 to 8 take up 9 * 20 = 180 bytes and must still be empty.
  EXPECT_TRUE(std::all_of(sent.begin() + 12, sent.begin() + 12 + 180, [](std::uint8_t b) { return b == 0; }));

  h.send(1, opcode::ServerInfoReport, 10, entry);
  expect_nothing_sent();
}

TEST_F(SharedValues, StatusReportSetsTheSendersWordOnlyWhenMarked) {
  // The first word must be 1 for the second to be stored. Here the connection's slot decides where
  // it goes, and the client id 9 plays no part.
  h.send(3, opcode::ServerStatusReport, 9, Body().u32(1).u32(0xCAFE));
  h.send(1, opcode::ServerStatusReport, 9, Body().u32(2).u32(0xBEEF));
  EXPECT_EQ(h.world().serverSlots[3].statusWord, 0xCAFEu);
  EXPECT_EQ(h.world().serverSlots[1].statusWord, 0u);
  expect_nothing_sent();
}

TEST_F(SharedValues, NoticeGoesToEachOpenSlotUnderItsOwnNumber) {
  h.send(1, opcode::NoticeBroadcast, 9, Body().text("abcdefghijklmnopqrst", 20));
  for (const int slot : {0, 1, 3}) {
    const auto frames = h.take(slot);
    ASSERT_EQ(frames.size(), 1u) << slot;
    ASSERT_EQ(frames[0].size(), 108u);
    EXPECT_EQ(frame_opcode(frames[0]), opcode::NoticeBroadcast);
    EXPECT_EQ(frame_client_id(frames[0]), slot);
    EXPECT_EQ(text_at(frames[0], 12, 96), "abcdefghijklmnopqrst");
    // The text ends at 12 + 20 = 32; the rest of the 96-byte field has to be zero.
    EXPECT_TRUE(std::all_of(frames[0].begin() + 32, frames[0].end(), [](std::uint8_t b) { return b == 0; }));
  }

  h.send(1, opcode::NoticeBroadcast, 9, Body().text(std::string(120, 'n'), 120));
  // A text of 120 characters is cut to 96 and fills the field, with no zero byte behind it.
  EXPECT_EQ(text_at(h.take(0).at(0), 12, 96), std::string(96, 'n'));
  // Empties the other two queues, so that the last check sees only what the next requests cause.
  h.take(1);
  h.take(3);

  // A text that starts with a zero byte counts as empty, whatever follows it, and is dropped like
  // the request without a body.
  h.send(1, opcode::NoticeBroadcast, 9, Body().u8(0).text("hidden", 6));
  h.send(1, opcode::NoticeBroadcast, 9);
  expect_nothing_sent();
}

class FriendList : public SharedValues {
 protected:
  static Account account_playing(int index, std::string_view name, std::uint32_t access = 0) {
    Account account{};
    account.username.set(fmt::format("ACC{}", index));
    // The name is in slot 2, so an entry shows it as the played character only while slot 2 is the
    // one selected.
    account.characters[2].base.name.set(name);
    account.access = access;
    return account;
  }
  // Online at the index, playing slot 2 under the name.
  void player(int index, std::string_view name, std::uint32_t access = 0) {
    h.put_online(index, account_playing(index, name, access), 2);
  }
  void change(int index, const std::function<void(EntryFields)>& change) { h.world().online.edit(index, change); }

  Frame ask(int index) {
    // The index is split back into the server slot the frame travels on and the client id in its
    // header.
    h.send(index / 1000, opcode::FriendListStatus, static_cast<std::uint16_t>(index % 1000));
    auto frames = h.take(index / 1000);
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? Frame{} : frames[0];
  }

  // The reply has 30 places: names of 16 bytes from offset 16, states from 16 + 30 * 16 = 496 and
  // channels from 526, for 556 bytes in all.
  static std::uint8_t state_of(const Frame& reply, int place) { return reply[496 + place]; }
  static std::uint8_t channel_of(const Frame& reply, int place) { return reply[526 + place]; }
};

// State 1 means online and 2 not online. The channel is the server slot plus one, so index 3002
// gives 4, and it is 0 for a friend shown as not online.
TEST_F(FriendList, ReportsEachPlaceOnlineWithChannelOrNot) {
  player(1005, "Ana");
  player(3002, "Bruno");
  // An account with access 1 is online but reported as not online.
  player(7, "Staff", 1);
  player(10, "Carla");
  change(10, [](EntryFields chooser) { chooser.selectedCharacter = -1; });  // logged in, no character chosen yet
  // Holding the character, but not online.
  change(20, [](EntryFields gone) {
    gone.account = account_playing(20, "Davi");
    gone.selectedCharacter = 2;
  });

  player(42, "Me");
  change(42, [](EntryFields asker) {
    asker.account.friends[0].set("Ana");
    asker.account.friends[1].set("Bruno");
    asker.account.friends[2].set("Staff");
    asker.account.friends[3].set("Carla");
    asker.account.friends[4].set("Davi");
    asker.account.friends[5].set("ana");  // names compare exactly
    asker.account.friends[7].set("Nobody");
  });

  const Frame reply = ask(42);
  ASSERT_EQ(reply.size(), 556u);
  EXPECT_EQ(frame_opcode(reply), opcode::FriendListStatusReply);
  EXPECT_EQ(i32_at(reply, 12), 42);
  const struct {
    int place;
    std::string_view name;
    std::uint8_t state, channel;
  } expected[] = {
      {0, "Ana", 1, 2}, {1, "Bruno", 1, 4}, {2, "Staff", 2, 0}, {3, "Carla", 2, 0},
      {4, "Davi", 2, 0}, {5, "ana", 2, 0},  {6, "", 2, 0},      {7, "Nobody", 2, 0},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(text_at(reply, 16 + 16 * e.place, 16), e.name) << e.place;
    EXPECT_EQ(state_of(reply, e.place), e.state) << e.place;
    EXPECT_EQ(channel_of(reply, e.place), e.channel) << e.place;
  }
  EXPECT_TRUE(h.take(0).empty() && h.take(3).empty()) << "the reply goes to the sender only";
}

// Index 2500 comes online first, but 1200 is lower and decides: slot 1, channel 2. Place 29 is the
// last of the list, so this also tests the end of each reply field.
TEST_F(FriendList, TheFirstEntryInIndexOrderGivesTheChannel) {
  player(2500, "Twin");
  player(1200, "Twin");
  player(5, "Me");
  change(5, [](EntryFields asker) { asker.account.friends[29].set("Twin"); });
  const Frame reply = ask(5);
  EXPECT_EQ(state_of(reply, 29), 1);
  EXPECT_EQ(channel_of(reply, 29), 2);
}

}  // namespace
}  // namespace quorv::testing

// What game servers share through the real binary: guilds, the shop,
// Sapphire, notices, value tables and the weekly claim, each seen from two
// connections (server slots 0 and 1) and in the files the server writes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/atomic_file.h"
#include "wire/opcodes.h"
#include "support/account_requests.h"

namespace quorv::testing {
namespace {

using Opcodes = std::vector<std::uint16_t>;

// Offsets count from the start of the frame, so the body begins at 12, after the header. The width
// n is that of the whole field; the padding behind a shorter text is not part of the result.
std::string_view text_in(const ReceivedFrame& frame, std::size_t offset, std::size_t n) {
  return text_at(frame.bytes, offset, n);
}

// Gives each test a server of its own and two connections to it. A change sent on one is checked
// on the other with pending, and on disk with file.
class SharedWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sapphire starts at 20, the value from which the steps of the Sapphire test are worked out.
    server_.write_file("Config.txt", "Sapphire 20\r\nLastSeal 300\r\nkept by nobody\r\n");
    server_.write_file("Donate.txt", "0, 1, -1, 10, 0, 400\n0, 2, 0, 20, 0, 401\n");
    ASSERT_TRUE(server_.start_and_wait()) << server_.stderr_text();
    // The order matters: slots are given out as connections arrive, and the notice test relies on
    // first_ having 0 and second_ having 1.
    first_ = connect_open(server_);
    ASSERT_TRUE(first_);
    second_ = connect_open(server_);
    ASSERT_TRUE(second_);
  }

  // A file without content to return reads as an empty string, so an exact comparison fails with a
  // readable difference.
  std::string file(std::string_view name) {
    return read_whole_file(server_.work_dir() / name).value().value_or(std::string());
  }

  // Declared before the clients, so it is destroyed after them and the connections close while the
  // server object still exists.
  ServerProcess server_;
  std::unique_ptr<GameClient> first_;   // server slot 0
  std::unique_ptr<GameClient> second_;  // server slot 1
};

TEST_F(SharedWorldTest, GuildsAreCreatedOnceListedAndWritten) {
  // The three zeros after the one-byte kingdom bring the next number to a multiple of four: 16 + 1
  // + 3 = 20 for citizen 30, then 24 for id 7. The calls chain on a temporary, and std::move lets
  // the result be moved out of it.
  const Body lions = std::move(Body().text("Lions", 16).u8(2).zeros(3).i32(30).u32(7));
  EXPECT_EQ(opcodes_of(exchange(*first_, opcode::GuildCreate, 4, lions)), Opcodes{opcode::GuildCreate});
  EXPECT_EQ(opcodes_of(pending(*second_)), Opcodes{opcode::GuildCreate});
  const std::string written = file("guilds.txt");
  EXPECT_EQ(written,
            "#id, fame, kingdom, citizen, name, sub1, sub2, sub3\n0, 1, 1, 1, 1, 1, 1, 1\n7, 0, 2, 30, 0, Lions, , , \n");

  // Again under the same id: not relayed, file untouched.
  const Body tigers = std::move(Body().text("Tigers", 16).u8(1).zeros(3).i32(1).u32(7));
  // The name is new but id 7 is taken, so it is the id that decides whether a guild is a
  // duplicate.
  EXPECT_TRUE(exchange(*first_, opcode::GuildCreate, 4, tigers).empty());
  EXPECT_TRUE(pending(*second_).empty());
  EXPECT_EQ(file("guilds.txt"), written);

  const Body motto = std::move(Body().u16(0).u16(0).text("Welcome", 16).u16(0));
  // Sent by the second server, so the relayed copy for the first stays unread until its next
  // exchange.
  EXPECT_EQ(opcodes_of(exchange(*second_, opcode::GuildSetText, 4, motto)), Opcodes{opcode::GuildSetText});
  const auto listed = exchange(*first_, opcode::GuildList, 9);
  ASSERT_EQ(listed.size(), 2u);  // the relayed text change, then the list
  const ReceivedFrame& list = listed[1];
  EXPECT_EQ(list.opcode(), opcode::GuildList);
  EXPECT_EQ(list.client_id(), 9);
  // The 12-byte header and 40 entries of 128 bytes: 12 + 5120 = 5132.
  ASSERT_EQ(list.bytes.size(), 5132u);
  EXPECT_EQ(text_in(list, 12 + 16, 32), "Welcome") << "guild 0 is the first entry";
  // An entry's place follows from the guild id: id 7 starts at 12 + 7 * 128 = 908, with the name
  // at its very beginning.
  EXPECT_EQ(text_in(list, 12 + 7 * 128, 16), "Lions");
  EXPECT_EQ(i32_at(list.bytes, 12 + 7 * 128 + 112), 2);  // kingdom
  EXPECT_EQ(i32_at(list.bytes, 12 + 7 * 128 + 120), 30);  // citizen
  EXPECT_EQ(file("guilds.txt"), written) << "text changes wait for the next write";
}

TEST_F(SharedWorldTest, PurchasesAreAnnouncedToAllAndTheStockWritten) {
  for (const std::int32_t place : {1, 2}) {
    const auto frames = exchange(*first_, opcode::ShopPurchase, 6, Body().i32(0).i32(place));
    ASSERT_EQ(opcodes_of(frames), Opcodes{opcode::ShopPurchased});
    EXPECT_EQ(frames[0].client_id(), 6);
    EXPECT_EQ(i32_at(frames[0].bytes, 16), place);
    EXPECT_EQ(opcodes_of(pending(*second_)), Opcodes{opcode::ShopPurchased});
  }
  // The third value is the stock. Place 1 starts at -1 and stays there, while place 2 goes from 0
  // to -1 with its one purchase. The rows were given with six values and are written back with
  // twelve, the added ones being 0. The leading newline ties each match to the start of a row.
  const std::string donate = file("Donate.txt");
  EXPECT_NE(donate.find("\n0, 1, -1, 10, 0, 400, 0, 0, 0, 0, 0, 0\n"), std::string::npos) << donate;
  EXPECT_NE(donate.find("\n0, 2, -1, 20, 0, 401, 0, 0, 0, 0, 0, 0\n"), std::string::npos) << donate;
}

TEST_F(SharedWorldTest, SapphireStaysWithinBoundsAndConfigIsRewritten) {
  // The steps build on each other, starting from 20. Mode 1 raises it to 35; mode 0 then halves
  // it, dropping the remainder: 17, 8, 4, 2, 1. Another halving would give 0, but the last step
  // must leave it at 1.
  const struct {
    std::int32_t mode, after;
  } steps[] = {{1, 35}, {0, 17}, {0, 8}, {0, 4}, {0, 2}, {0, 1}, {0, 1}};
  for (const auto& step : steps) {
    const auto frames = exchange(*first_, opcode::SapphireChange, 3, Body().i32(step.mode));
    ASSERT_EQ(opcodes_of(frames), Opcodes{opcode::SapphireChange});
    // The request carried id 3; the change concerns the whole server, so the answer names no
    // single client.
    EXPECT_EQ(frames[0].client_id(), 0);
    // The frame repeats the mode that was asked for, not the resulting value, which is why the
    // result is checked in the file.
    EXPECT_EQ(i32_at(frames[0].bytes, 12), step.mode);
    EXPECT_EQ(opcodes_of(pending(*second_)), Opcodes{opcode::SapphireChange});
    // Comparing the whole file shows that LastSeal survives the rewrite and that the unrecognized
    // third line from SetUp does not.
    EXPECT_EQ(file("Config.txt"), fmt::format("Sapphire {}\r\nLastSeal 300\r\n", step.after));
  }
}

TEST_F(SharedWorldTest, NoticeReachesEachSlotUnderItsOwnNumber) {
  const auto own = exchange(*second_, opcode::NoticeBroadcast, 8, Body().text("Server restart at noon", 22));
  const auto other = pending(*first_);
  for (const auto* frames : {&other, &own}) {
    ASSERT_EQ(opcodes_of(*frames), Opcodes{opcode::NoticeBroadcast});
    // The text field has a fixed width, 12 + 96 = 108, although the sender supplied just 22
    // characters.
    EXPECT_EQ((*frames)[0].bytes.size(), 108u);
    EXPECT_EQ(text_in((*frames)[0], 12, 96), "Server restart at noon");
  }
  EXPECT_EQ(other[0].client_id(), 0);
  EXPECT_EQ(own[0].client_id(), 1);

  // A notice of nothing but zeros is an empty text, and neither the sender nor the other server
  // may receive it.
  EXPECT_TRUE(exchange(*second_, opcode::NoticeBroadcast, 8, Body().zeros(96)).empty());
  EXPECT_TRUE(pending(*first_).empty());
}

TEST_F(SharedWorldTest, ValueTableChangesAndTheWeeklyClaimAreBroadcast) {
  const auto set = exchange(*first_, opcode::ValueTable2Set, 3, Body().u32(500).i32(-70000));
  ASSERT_EQ(opcodes_of(set), Opcodes{opcode::ValueTable2Set});
  // The request brought two numbers, but the answer has three after the header: 12 + 3 * 4 = 24,
  // the last being 0.
  ASSERT_EQ(set[0].bytes.size(), 24u);
  EXPECT_EQ(i32_at(set[0].bytes, 12), 500);
  // This value does not fit in 16 bits and is negative, so a narrowed or unsigned copy on the way
  // would show.
  EXPECT_EQ(i32_at(set[0].bytes, 16), -70000);
  EXPECT_EQ(i32_at(set[0].bytes, 20), 0);
  // Reading the frame here also clears it from the connection; left unread, it would come back
  // among the answers to the claim below.
  EXPECT_EQ(opcodes_of(pending(*second_)), Opcodes{opcode::ValueTable2Set});

  const auto claimed = exchange(*second_, opcode::EventClaim, 3, Body().text("boss", 16));
  ASSERT_EQ(opcodes_of(claimed), Opcodes{opcode::EventClaimed});
  EXPECT_EQ(i32_at(claimed[0].bytes, 12), 1);
  EXPECT_EQ(opcodes_of(pending(*first_)), Opcodes{opcode::EventClaimed});
  // The claim is shared by all game servers: once the second has it, an attempt from the first
  // under another name gets no answer and is not announced.
  EXPECT_TRUE(exchange(*first_, opcode::EventClaim, 3, Body().text("mine", 16)).empty());
  EXPECT_TRUE(pending(*second_).empty());
}

}  // namespace
}  // namespace quorv::testing

// The minimum frame length of each guild, shop, shared-value, friend, seal
// and token request: one byte less and the request is dropped unanswered.
#include <gtest/gtest.h>

#include "wire/opcodes.h"
#include "support/game_client.h"
#include "support/request_harness.h"

namespace quorv::testing {
namespace {

constexpr int kIndex = 1002;  // server slot 1, client 2

// minLength counts the 12-byte header as well as the body.
struct Case {
  const char* name;
  std::uint16_t opcode;
  std::size_t minLength;
  Body body;  // answered as it stands
};

std::vector<Case> cases() {
  return {
      {"GuildCreate", opcode::GuildCreate, 40, Body().text("Lions", 16).u8(1).zeros(3).i32(9).u32(5)},
      {"GuildSetValue", opcode::GuildSetValue, 24, Body().u32(0).i32(7).u32(5)},
      {"GuildSetText", opcode::GuildSetText, 34, Body().u16(5).u16(0).text("motto", 16).u16(0)},
      {"GuildList", opcode::GuildList, 12, Body()},
      {"ShopPurchase", opcode::ShopPurchase, 20, Body().i32(0).i32(0)},
      {"ShopSetStock", opcode::ShopSetStock, 24, Body().i32(0).i32(0).i32(3)},
      {"ShopReload", opcode::ShopReload, 12, Body()},
      {"ServerInfoReport", opcode::ServerInfoReport, 32, Body().zeros(20)},
      {"SapphireChange", opcode::SapphireChange, 16, Body().i32(1)},
      {"ValueTable1Set", opcode::ValueTable1Set, 20, Body().u32(1).i32(2)},
      {"ValueTable2Set", opcode::ValueTable2Set, 20, Body().u32(1).i32(2)},
      {"EventClaim", opcode::EventClaim, 12, Body()},
      {"NoticeBroadcast", opcode::NoticeBroadcast, 12, Body().text("hello", 5)},
      {"FriendListStatus", opcode::FriendListStatus, 12, Body()},
      {"SealCreate", opcode::SealCreate, 12, Body()},
      {"SealOpen", opcode::SealOpen, 50, Body().zeros(4).u32(0).zeros(14).text("Name", 16)},
      {"SealInfo", opcode::SealInfo, 16, Body().i32(1)},
      {"TokenCheck", opcode::TokenCheck, 32, Body().text("token", 16).i32(0)},
  };
}

TEST(SharedRequestLengths, OneByteShortIsDroppedTheMinimumIsAnswered) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // A new harness for each case keeps one request's effects, such as a sealed character, from
    // changing the answer to the next.
    RequestHarness h;
    h.open({1});
    Account account{};
    account.username.set("LENGTHS");
    account.characters[0].base.name.set("Sealable");
    // SealCreate answers only when the chosen slot holds a character.
    h.put_online(kIndex, account, 0);
    const Frame whole = plain_frame(c.opcode, kIndex % 1000, c.body.bytes());
    // The frame may be longer than the minimum, but never shorter, because taking the first bytes
    // of a span past its end is undefined.
    ASSERT_GE(whole.size(), c.minLength);

    h.send_frame(1, std::span(whole).first(c.minLength - 1));
    EXPECT_TRUE(h.take(1).empty());

    h.send_frame(1, whole);
    // Only the presence of a reply is checked, so a refusal counts as an answer too.
    EXPECT_FALSE(h.take(1).empty());
  }
}

// This request gets no reply even when it is accepted, so it can't be tested like those in the
// table; the stored word shows whether it was handled.
TEST(SharedRequestLengths, StatusReportOneByteShortChangesNothing) {
  RequestHarness h;
  const Frame whole = plain_frame(opcode::ServerStatusReport, 0, Body().u32(1).u32(0xAB).bytes());
  ASSERT_EQ(whole.size(), 20u);
  h.send_frame(1, std::span(whole).first(19));
  EXPECT_EQ(h.world().serverSlots[1].statusWord, 0u);
  h.send_frame(1, whole);
  EXPECT_EQ(h.world().serverSlots[1].statusWord, 0xABu);
}

}  // namespace
}  // namespace quorv::testing

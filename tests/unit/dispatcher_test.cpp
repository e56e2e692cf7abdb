/*
 * These tests hand frames to the dispatcher as if they came from a server slot, then look at the
 * slots' outbound queues, the shared generator and the online table to see what the frame caused.
 * The fixture shares one world across the tests and gives each test closed slots and new queues,
 * so a test opens the slots it needs before dispatching. The request table and the catching of
 * handler faults are checked directly, without a frame passing through the dispatcher.
 */
#include "requests/dispatcher.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "base/console.h"
#include "wire/opcodes.h"

namespace quorv {
namespace {

// Builds an unenciphered frame. The length is filled in last because it counts the body too, low
// byte first: a frame of 300 bytes (0x012C) starts with 0x2C, 0x01.
Frame plain(std::uint16_t opcode, std::uint16_t client_id, std::string_view body) {
  Frame frame = start_frame(opcode, client_id);
  frame.insert(frame.end(), body.begin(), body.end());
  frame[0] = static_cast<std::uint8_t>(frame.size() & 0xFF);
  frame[1] = static_cast<std::uint8_t>(frame.size() >> 8);
  return frame;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // The online table makes a state costly to build; one serves the suite.
  static void SetUpTestSuite() { world_ = new World; }
  static void TearDownTestSuite() { delete world_; }

  // Only the slots and queues are renewed. The generator and the online table carry over from test
  // to test, so a test compares the generator with a copy taken at its own start and must log out
  // whoever it logs in.
  void SetUp() override {
    world_->serverSlots = {};
    for (int slot = 0; slot < kServerSlots; ++slot) {
      queues_[slot] = std::make_shared<OutboundQueue>();
      world_->outbox.register_queue(slot, queues_[slot]);
    }
  }

  // The first 1 marks the slot as in use and the last one its session as started; the relay test
  // shows that a slot with only one of them gets nothing.
  void open(int slot) { world_->serverSlots[slot] = {1, 0, 1}; }
  // As a session dispatches: under the state lock.
  static void dispatch_frame(int slot, std::span<const std::uint8_t> frame) {
    MutexLock hold(world_->lock);
    dispatch(*world_, slot, frame);
  }

  static World* world_;
  std::array<std::shared_ptr<OutboundQueue>, kServerSlots> queues_;
};

World* DispatcherTest::world_ = nullptr;

TEST_F(DispatcherTest, RelayGoesToEveryOpenSlotFinishedAnewInSlotOrder) {
  open(0);
  open(2);
  open(5);
  world_->serverSlots[3] = {1, 0, 0};  // claimed, session not started yet
  world_->serverSlots[7] = {0, 0, 1};  // not in use: no session behind it
  Frame request = plain(opcode::RelayA, 42, "shared news");
  request[8] = 0x5A;  // the reserved word travels unread
  // Copied before the dispatch, so it can replay the same draws afterwards. With slots 0, 2 and 5
  // open, three draws are expected in that order; a draw for a closed slot would shift the later
  // ones.
  Rng expected = world_->rng;

  dispatch_frame(2, request);

  // Slot 2 sent the request and is expected to get its own copy back like the others.
  for (int slot = 0; slot < kServerSlots; ++slot) {
    auto frames = queues_[slot]->take_all();
    if (slot != 0 && slot != 2 && slot != 5) {
      EXPECT_TRUE(frames.empty()) << slot;
      continue;
    }
    ASSERT_EQ(frames.size(), 1u) << slot;
    Frame& copy = frames.front();
    // Each call advances the copied generator, so it must run exactly once per open slot.
    EXPECT_EQ(copy[2], expected.key_selector()) << "slot " << slot << " keyed from the shared generator, in order";
    EXPECT_EQ(decipher(copy, copy[2], world_->settings.cipher), copy[3]) << slot;
    // Deciphering restores the body in place, but the key selector and checksum bytes remain. They
    // are zero in the request, so they are cleared before the comparison.
    copy[2] = copy[3] = 0;
    EXPECT_EQ(copy, request) << slot;
  }
}

TEST_F(DispatcherTest, FramesThatAreNoRequestAreIgnored) {
  const Frame relay = plain(opcode::RelayB, 1, "x");
  const struct {
    const char* name;
    Frame frame;
  } cases[] = {
      {"shorter than a header", Frame(relay.begin(), relay.begin() + 11)},
      {"empty", Frame{}},
      {"opcode not in the table", plain(0x0808, 1, "x")},
      {"opcode of a reply", plain(opcode::AccountLoginOk, 1, "x")},
  };
  for (int slot = 0; slot < kServerSlots; ++slot) open(slot);
  // Finishing a reply draws a key from this generator, so an unchanged state shows that no frame
  // was even prepared.
  const std::uint64_t generator = world_->rng.state();

  for (const auto& c : cases) dispatch_frame(0, c.frame);

  for (const auto& queue : queues_) EXPECT_TRUE(queue->take_all().empty());
  EXPECT_EQ(world_->rng.state(), generator);
}

// The lookup must return the table's own entry, not an equal one, hence the comparison of
// addresses and the loop by reference.
TEST_F(DispatcherTest, TableHoldsEachOpcodeOnceWithAtLeastAHeader) {
  std::set<std::uint16_t> seen;
  for (const RequestKind& kind : request_table()) {
    EXPECT_TRUE(seen.insert(kind.opcode).second) << kind.name;
    EXPECT_GE(kind.minLength, kHeaderSize) << kind.name;
    EXPECT_EQ(find_request(kind.opcode), &kind) << kind.name;
  }
  EXPECT_EQ(find_request(opcode::RelayA)->name, "RelayA");
  EXPECT_EQ(find_request(opcode::RelayB)->name, "RelayB");
}

// Each slot owns a block of 1000 entries; a client id past its block would
// reach the next slot's players: slot 0's client 1500 is slot 1's client 500.
TEST_F(DispatcherTest, ClientIdsStayInsideTheirSlotsBlock) {
  open(0);
  open(1);
  Account account{};
  account.username.set("SLOTONE");
  world_->online.log_in(1500, account, false);
  // A reference into the table, so the checks below see what each logout did to the live entry.
  const OnlineEntry& entry = world_->online[1500];

  dispatch_frame(0, plain(opcode::AccountLogout, 1500, ""));
  EXPECT_EQ(entry.online, 1);
  EXPECT_EQ(entry.account.username.text(), "SLOTONE");

  // Slot 1's client 500 is entry 1 * 1000 + 500 = 1500, the very player slot 0 could not reach.
  dispatch_frame(1, plain(opcode::AccountLogout, 500, ""));
  EXPECT_EQ(entry.online, 0);
  EXPECT_EQ(entry.account.username.text(), "");
}

TEST_F(DispatcherTest, FaultInAHandlerIsReportedAndGoesNoFurther) {
  // These kinds are made up here and passed straight to run_handler. One throws a standard
  // exception, whose text is reported; the other throws an int, which carries none. The opcode is
  // printed in decimal: 0x1234 is 4660.
  const struct {
    RequestKind kind;
    const char* line;
  } cases[] = {
      {{0x1234, "Throws", 12, [](Request&) { throw std::runtime_error("disco cheio"); }},
       "AVISO: erro interno ao tratar opcode 4660: disco cheio\n"},
      {{0x1234, "ThrowsAnything", 12, [](Request&) { throw 7; }},
       "AVISO: erro interno ao tratar opcode 4660: exceção desconhecida\n"},
  };
  const Frame frame = plain(0x1234, 3, "");
  for (const auto& c : cases) {
    // Slot 1 and client 3 give the entry 1 * 1000 + 3 = 1003.
    Request request{*world_, 1, frame, 0x1234, 3, 1003, {}};
    ::testing::internal::CaptureStderr();
    run_handler(c.kind, request);
    // The line must have reached standard error before the capture ends, or the comparison could
    // miss it.
    console_flush();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line) << c.kind.name;
  }
}

}  // namespace
}  // namespace quorv

/*
 * Runs server requests in-process against one World shared by the whole process, and reads back
 * the frames they queued. Each harness resets that World, moves its store into the harness's own
 * folder and registers new queues; a test then opens slots, sends frames and takes the answers. A
 * later harness wipes what an earlier one set up, so they must be used one after another.
 */
#include "support/request_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fresh_state.h"
#include "support/game_client.h"

namespace quorv::testing {

Body& Body::u8(std::uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

Body& Body::u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }

// Low byte first, like u16: 0x12345678 becomes 78 56 34 12.
Body& Body::u32(std::uint32_t v) {
  return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
}

// Fills exactly n bytes: "abc" in 5 gets two zeros, while "abcdef" in 4 becomes "abcd" with no
// closing zero.
Body& Body::text(std::string_view text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) u8(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  return *this;
}

Body& Body::zeros(std::size_t n) {
  bytes_.insert(bytes_.end(), n, 0);
  return *this;
}

std::uint16_t u16_at(std::span<const std::uint8_t> frame, std::size_t offset) {
  return static_cast<std::uint16_t>(frame[offset] | (frame[offset + 1] << 8));
}

std::int32_t i32_at(std::span<const std::uint8_t> frame, std::size_t offset) {
  // Joined as unsigned, then converted, so four bytes of FF read as -1.
  return static_cast<std::int32_t>(u16_at(frame, offset) | (static_cast<std::uint32_t>(u16_at(frame, offset + 2)) << 16));
}

// Ends at the first zero or after n bytes. The view points into the frame and must not outlive it.
std::string_view text_at(std::span<const std::uint8_t> frame, std::size_t offset, std::size_t n) {
  const auto* begin = reinterpret_cast<const char*>(frame.data() + offset);
  return {begin, static_cast<std::size_t>(std::find(begin, begin + n, '\0') - begin)};
}

namespace {

// One state serves every harness of the process, brought back to its
// initial contents each time.
World& fresh_state() {
  static const auto world = std::make_unique<World>();
  reset_all_but_online(*world);
  world->online = OnlineTable();
  return *world;
}

}  // namespace

RequestHarness::RequestHarness() : world_(fresh_state()) {
  world_.settings.root = dir_.path();
  world_.store.move_to(dir_.path());
  for (int slot = 0; slot < kServerSlots; ++slot) {
    // Shared with the outbox, so take_waiting() empties the very queue the server fills.
    queues_[slot] = std::make_shared<OutboundQueue>();
    world_.outbox.register_queue(slot, queues_[slot]);
  }
}

RequestHarness::~RequestHarness() {
  // The World outlives the harness, so its store is closed before dir_ is destroyed.
  world_.store.close();
}

void RequestHarness::open(std::initializer_list<int> slots) {
  for (const int slot : slots) world_.serverSlots[static_cast<std::size_t>(slot)] = {1, 0, 1};
}

void RequestHarness::send(int slot, std::uint16_t opcode, std::uint16_t client, std::span<const std::uint8_t> body) {
  send_frame(slot, plain_frame(opcode, client, body));
}

// As the server runs a request: one journal group, and here, so that tests
// can read the files it changed, a checkpoint before the next step.
void RequestHarness::send_frame(int slot, std::span<const std::uint8_t> frame) {
  // Declared outside the block so that the request's scope has ended before the wait begins.
  std::uint64_t needs = 0;
  {
    RequestScope request(world_);
    dispatch(world_, slot, frame);
    needs = request.finish();
  }
  world_.durability.wait_durable(needs);
  // A test that makes a file unwritable finds its change still owed.
  (void)world_.store.write_all_to_files(std::chrono::seconds(2));
}

std::vector<Frame> RequestHarness::take(int slot) { return take_waiting(slot).frames; }

RequestHarness::Waiting RequestHarness::take_waiting(int slot) {
  OutboundQueue::Batch batch = queues_[static_cast<std::size_t>(slot)]->take_batch();
  Waiting waiting{{}, batch.needs};
  for (Frame& frame : batch.frames) {
    // Deciphers in place, so it must come before the move. A wrong checksum fails the test, but
    // the frame is still returned.
    EXPECT_EQ(decipher(frame, frame[2], world_.settings.cipher), frame[3]) << "checksum of a frame for slot " << slot;
    waiting.frames.push_back(std::move(frame));
  }
  return waiting;
}

// The login comes first because the edit works on the entry it makes. The reference points into
// the online table, which the next harness replaces.
const OnlineEntry& RequestHarness::put_online(int index, const Account& account, std::int32_t selected,
                                              bool master) {
  world_.online.log_in(index, account, master);
  world_.online.edit(index, [&](EntryFields entry) { entry.selectedCharacter = selected; });
  return world_.online[index];
}

}  // namespace quorv::testing

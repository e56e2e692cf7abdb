// Handlers driven in-process: a whole World and Outbox, frames in
// through dispatch, and the frames the handlers queued back out deciphered.
// The working directory moves into a scratch folder for the harness's life,
// so files the handlers write land there and vanish with it. One harness at
// a time: they share one world.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "requests/dispatcher.h"
#include "world/world.h"
#include "support/scratch_dir.h"

namespace quorv::testing {

// A little-endian body built field by field.
class Body {
 public:
  Body& u8(std::uint8_t v);
  Body& u16(std::uint16_t v);
  Body& u32(std::uint32_t v);
  Body& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  // Exactly n bytes: the text cut or zero-filled.
  Body& text(std::string_view text, std::size_t n);
  Body& zeros(std::size_t n);
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Little-endian readers for checking received frames.
std::uint16_t u16_at(std::span<const std::uint8_t> frame, std::size_t offset);
std::int32_t i32_at(std::span<const std::uint8_t> frame, std::size_t offset);
std::string_view text_at(std::span<const std::uint8_t> frame, std::size_t offset, std::size_t n);

class RequestHarness {
 public:
  RequestHarness();
  ~RequestHarness();
  RequestHarness(const RequestHarness&) = delete;
  RequestHarness& operator=(const RequestHarness&) = delete;

  World& world() { return world_; }
  const ScratchDir& dir() const { return dir_; }

  // Slots with a running session: broadcasts and relays reach them.
  void open(std::initializer_list<int> slots);

  // Dispatches the frame with this header and body as if it came from the
  // slot.
  void send(int slot, std::uint16_t opcode, std::uint16_t client, std::span<const std::uint8_t> body = {});
  void send(int slot, std::uint16_t opcode, std::uint16_t client, const Body& body) {
    send(slot, opcode, client, body.bytes());
  }
  void send_frame(int slot, std::span<const std::uint8_t> frame);

  // Every frame queued for the slot since the last take, deciphered; a frame
  // whose checksum is wrong fails the test.
  std::vector<Frame> take(int slot);
  // The same, with the newest change they must wait for before they leave.
  struct Waiting {
    std::vector<Frame> frames;
    std::uint64_t needs;
  };
  Waiting take_waiting(int slot);

  // The entry at the index becomes the account, online, playing `selected`.
  const OnlineEntry& put_online(int index, const Account& account, std::int32_t selected, bool master = false);

 private:
  ScratchDir dir_;
  World& world_;
  std::array<std::shared_ptr<OutboundQueue>, kServerSlots> queues_;
};

}  // namespace quorv::testing

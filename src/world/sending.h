// Sending to game servers from under the state lock. Every frame is
// finished (enciphered under a key selector drawn from the world's shared
// generator) just before it is queued in the outbox, so the callers of the
// functions below hold the state lock.
#pragma once

#include "wire/frame.h"
#include "world/world.h"

namespace quorv {

// Queues a finished frame for one server slot: at the end of the open
// RequestScope, or at once outside one, needing every change handed to the
// store so far durable before it leaves.
void queue_for_slot(World& world, int slot, Frame finished) REQUIRES(world.lock);

// Finishes the frame and queues it for one server slot.
void send_finished(World& world, int slot, Frame frame) REQUIRES(world.lock);

// The open server slots, 0 to 9 in order.
class OpenSlots {
 public:
  void add(int slot) { slots_[count_++] = slot; }
  const int* begin() const { return slots_.data(); }
  const int* end() const { return slots_.data() + count_; }

 private:
  std::array<int, kServerSlots> slots_{};
  std::size_t count_ = 0;
};
OpenSlots open_slots(const World& world) REQUIRES(world.lock);

// Queues a freshly finished copy of the unfinished frame for every open slot,
// the sender included.
void broadcast(World& world, const Frame& frame) REQUIRES(world.lock);

}  // namespace quorv

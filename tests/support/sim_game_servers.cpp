#include "support/sim_game_servers.h"

#include <algorithm>

namespace quorv::testing {

SimGameServers::SimGameServers(World& world, int slots, const PowerCutFileSystem& disk)
    : world_(world), slots_(slots), disk_(disk) {
  for (int slot = 0; slot < slots_; ++slot) {
    queues_[static_cast<std::size_t>(slot)] = std::make_shared<OutboundQueue>();
    world_.outbox.register_queue(slot, queues_[static_cast<std::size_t>(slot)]);
  }
}

SimGameServers::~SimGameServers() {
  for (int slot = 0; slot < slots_; ++slot) world_.outbox.unregister_queue(slot);
}

void SimGameServers::handling(int slot) {
  std::lock_guard guard(mutex_);
  holdUntil_[static_cast<std::size_t>(slot)] = kHandling;
}

void SimGameServers::handled(int slot, std::uint64_t needs) {
  std::lock_guard guard(mutex_);
  holdUntil_[static_cast<std::size_t>(slot)] = needs;
}

// A session learns of durability the moment the journal writer publishes it;
// the driver's own waits only ever confirm it. Read before the power is
// looked at: a number published by a dead machine's pretended writes comes
// after its power went.
void SimGameServers::send_what_may_leave() {
  std::lock_guard guard(mutex_);
  const std::uint64_t durable = world_.durability.durable_up_to();
  if (disk_.power_off()) return;
  durable_ = std::max(durable_, durable);
  for (std::size_t slot = 0; slot < static_cast<std::size_t>(slots_); ++slot) {
    if (holdUntil_[slot] == kHandling) continue;
    OutboundQueue::Batch& batch = taken_[slot];
    if (batch.frames.empty()) batch = queues_[slot]->take_batch();
    if (std::max(holdUntil_[slot], batch.needs) > durable_) continue;
    for (Frame& frame : batch.frames) {
      (void)decipher(frame, frame[2], world_.settings.cipher);
      received_[slot].push_back(std::move(frame));
    }
    batch = {};
  }
}

std::vector<Frame> SimGameServers::take_received(int slot) {
  std::lock_guard guard(mutex_);
  return std::exchange(received_[static_cast<std::size_t>(slot)], {});
}

}  // namespace quorv::testing

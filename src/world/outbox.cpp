#include "world/outbox.h"

#include <utility>

namespace quorv {
namespace {

// The entry of a slot, or nothing for a number outside the table.
template <typename Entries>
auto* entry_of(Entries& entries, int slot) {
  using Entry = typename Entries::value_type;
  if (slot < 0 || static_cast<std::size_t>(slot) >= entries.size()) return static_cast<Entry*>(nullptr);
  return &entries[static_cast<std::size_t>(slot)];
}

}  // namespace

void OutboundQueue::push(Frame frame) {
  std::lock_guard guard(mutex_);
  frames_.push_back(std::move(frame));
}

std::deque<Frame> OutboundQueue::take_all() {
  std::lock_guard guard(mutex_);
  return std::exchange(frames_, {});
}

void Outbox::send_to_slot(int slot, Frame frame) {
  std::lock_guard guard(mutex_);
  // An empty entry means no session reads this slot: the frame is dropped.
  if (auto* entry = entry_of(entries_, slot); entry && *entry) (*entry)->push(std::move(frame));
}

void Outbox::register_queue(int slot, std::shared_ptr<OutboundQueue> queue) {
  std::lock_guard guard(mutex_);
  if (auto* entry = entry_of(entries_, slot)) *entry = std::move(queue);
}

void Outbox::unregister_queue(int slot) {
  std::lock_guard guard(mutex_);
  if (auto* entry = entry_of(entries_, slot)) entry->reset();
}

void send_finished(ServerState& state, Outbox& outbox, int slot, Frame frame) {
  finish_frame(frame, state.settings.cipher, state.rng);
  outbox.send_to_slot(slot, std::move(frame));
}

void broadcast(ServerState& state, Outbox& outbox, const Frame& frame) {
  for_each_open_slot(state, [&](int slot) { send_finished(state, outbox, slot, frame); });
}

}  // namespace quorv

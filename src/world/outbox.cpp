#include "world/outbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

OutboundQueue::OutboundQueue() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

OutboundQueue::~OutboundQueue() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// The descriptor is signalled on the first frame into an empty queue and
// drained with the frames, both under the queue's mutex, so it is readable
// exactly while frames wait: a wake-up is neither lost nor left standing.
void OutboundQueue::push(Frame frame, std::uint64_t needs) {
  MutexLock guard(mutex_);
  frames_.push_back(std::move(frame));
  needs_ = std::max(needs_, needs);
  if (frames_.size() == 1 && wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    static_cast<void>(::write(wakeFd_, &one, sizeof one));
  }
}

OutboundQueue::Batch OutboundQueue::take_batch() {
  MutexLock guard(mutex_);
  if (!frames_.empty() && wakeFd_ >= 0) {
    std::uint64_t count = 0;
    static_cast<void>(::read(wakeFd_, &count, sizeof count));
  }
  return {std::exchange(frames_, {}), std::exchange(needs_, 0)};
}

void Outbox::send_to_slot(int slot, Frame frame, std::uint64_t needs) {
  MutexLock guard(mutex_);
  // An empty entry means no session reads this slot: the frame is dropped.
  if (auto* entry = entry_of(entries_, slot); entry && *entry) (*entry)->push(std::move(frame), needs);
}

void Outbox::register_queue(int slot, std::shared_ptr<OutboundQueue> queue) {
  MutexLock guard(mutex_);
  if (auto* entry = entry_of(entries_, slot)) *entry = std::move(queue);
}

void Outbox::unregister_queue(int slot) {
  MutexLock guard(mutex_);
  if (auto* entry = entry_of(entries_, slot)) entry->reset();
}

}  // namespace quorv

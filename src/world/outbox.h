// The outbox: the outbound queues of the ten server slots. Handlers and the
// periodic duties never write to a socket: they finish frames and queue them
// here, and each session sends its own.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "records/limits.h"
#include "wire/frame.h"

namespace quorv {

// An unbounded first-in-first-out queue of finished frames, read only by the
// session that created it. Thread safe.
//
// The queue carries a wake-up descriptor that is readable exactly while
// frames wait, so the session can sleep on its socket and its queue at once
// and send a frame the moment another thread queues it.
class OutboundQueue {
 public:
  OutboundQueue();
  ~OutboundQueue();
  OutboundQueue(const OutboundQueue&) = delete;
  OutboundQueue& operator=(const OutboundQueue&) = delete;

  // `needs`: the change the frame tells of must be durable before it leaves.
  void push(Frame frame, std::uint64_t needs = 0);
  // Takes every frame waiting, in queue order, with the newest change any
  // of them needs durable first.
  struct Batch {
    std::deque<Frame> frames;
    std::uint64_t needs = 0;
  };
  Batch take_batch();
  std::deque<Frame> take_all() { return take_batch().frames; }
  // Readable while frames wait; -1 when the system would not give one, and
  // the session then finds its frames by its receive timeout alone.
  int wake_fd() const { return wakeFd_; }

 private:
  const int wakeFd_;
  Mutex mutex_;
  std::deque<Frame> frames_ GUARDED_BY(mutex_);
  std::uint64_t needs_ GUARDED_BY(mutex_) = 0;
};

class Outbox {
 public:
  // Appends the frame to slot n's queue; a frame for an empty entry or for a
  // slot of 10 or more is discarded. Thread safe; may be called with the state
  // lock held.
  void send_to_slot(int slot, Frame frame, std::uint64_t needs = 0);
  // Entry n takes the queue, dropping whatever was there. Thread safe.
  void register_queue(int slot, std::shared_ptr<OutboundQueue> queue);
  // Entry n becomes empty. Thread safe.
  void unregister_queue(int slot);

 private:
  Mutex mutex_;
  std::array<std::shared_ptr<OutboundQueue>, kServerSlots> entries_ GUARDED_BY(mutex_);
};

}  // namespace quorv

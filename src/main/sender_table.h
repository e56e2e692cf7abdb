// The outbound queues of the ten server slots. Handlers never write to a
// socket: they queue finished frames here and each session sends its own.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "packets/frame.h"

namespace quorv {

// An unbounded first-in-first-out queue of finished frames, read only by the
// session that created it. Thread safe.
class OutboundQueue {
 public:
  void push(Frame frame);
  // Takes every frame waiting, in queue order.
  std::deque<Frame> take_all();

 private:
  std::mutex mutex_;
  std::deque<Frame> frames_;
};

class SenderTable {
 public:
  // Appends the frame to slot n's queue; a frame for an empty entry or for a
  // slot of 10 or more is discarded. Thread safe; may be called with the state
  // lock held.
  void send_to_slot(int slot, Frame frame);
  // Entry n takes the queue, dropping whatever was there. Thread safe.
  void register_queue(int slot, std::shared_ptr<OutboundQueue> queue);
  // Entry n becomes empty. Thread safe.
  void unregister_queue(int slot);

 private:
  std::mutex mutex_;
  std::array<std::shared_ptr<OutboundQueue>, 10> entries_;
};

}  // namespace quorv

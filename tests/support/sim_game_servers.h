// The game servers of a simulated world, as their sessions see them: one
// outbound queue per server slot, and frames that leave as a session sends
// them. A session takes what its queue holds and sends it as soon as every
// frame it handled, and every change the batch tells of, is durable
// (server/session.cpp), and it does so at any moment,
// racing the journal writer: here "any moment" is every step the disk takes
// (PowerCutFileSystem::set_step_hook) and the end of every action, so a
// frame that is allowed to leave before the change it tells of is durable
// does leave before it, and a power cut at the next step finds it gone.
//
// Thread safe: steps come from the journal writer's threads too.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "records/limits.h"
#include "support/power_cut_file_system.h"
#include "wire/frame.h"
#include "world/world.h"

namespace quorv::testing {

class SimGameServers {
 public:
  // Nothing leaves once the disk's machine is dead.
  SimGameServers(World& world, int slots, const PowerCutFileSystem& disk);
  ~SimGameServers();
  SimGameServers(const SimGameServers&) = delete;
  SimGameServers& operator=(const SimGameServers&) = delete;

  // The slot's session is handling a frame: it sends nothing meanwhile.
  void handling(int slot);
  // ...and has handled it; its replies wait for `needs`.
  void handled(int slot, std::uint64_t needs);

  // Every session sends what it may now.
  void send_what_may_leave();
  // The frames that left for the slot since the last take, deciphered, in
  // order.
  std::vector<Frame> take_received(int slot);

 private:
  static constexpr std::uint64_t kHandling = std::numeric_limits<std::uint64_t>::max();

  World& world_;
  const int slots_;
  const PowerCutFileSystem& disk_;
  std::mutex mutex_;
  std::uint64_t durable_ = 0;
  std::array<std::uint64_t, kServerSlots> holdUntil_{};
  std::array<std::shared_ptr<OutboundQueue>, kServerSlots> queues_;
  std::array<OutboundQueue::Batch, kServerSlots> taken_;  // taken, waiting for the disk
  std::array<std::vector<Frame>, kServerSlots> received_;
};

}  // namespace quorv::testing

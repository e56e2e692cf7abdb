#include "world/world.h"

namespace quorv {

RequestScope::RequestScope(World& world) NO_THREAD_SAFETY_ANALYSIS : world_(world) {
  world_.lock.lock();
  world_.store.start_request();
  world_.inScope = true;
}

// A scope left without finish() (an exception on its way out) still closes
// its group, so the store never carries an open group into the next request.
RequestScope::~RequestScope() NO_THREAD_SAFETY_ANALYSIS {
  if (!finished_) static_cast<void>(finish());
  world_.lock.unlock();
}

// The scope holds the lock from construction to destruction, which the
// analysis cannot follow into its own members.
std::uint64_t RequestScope::finish() NO_THREAD_SAFETY_ANALYSIS {
  finished_ = true;
  const std::uint64_t needs = world_.store.finish_request();
  for (World::HeldFrame& held : world_.scopeFrames) world_.outbox.send_to_slot(held.slot, std::move(held.frame), needs);
  world_.scopeFrames.clear();
  world_.inScope = false;
  return needs;
}

}  // namespace quorv

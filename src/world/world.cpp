#include "world/world.h"

namespace quorv {

RequestScope::RequestScope(World& world) : world_(world) {
  world_.lock.lock();
  world_.store.start_request();
}

// A scope left without finish() (an exception on its way out) still closes
// its group, so the store never carries an open group into the next request.
RequestScope::~RequestScope() {
  if (!finished_) world_.store.finish_request();
  world_.lock.unlock();
}

std::uint64_t RequestScope::finish() {
  finished_ = true;
  return world_.store.finish_request();
}

}  // namespace quorv

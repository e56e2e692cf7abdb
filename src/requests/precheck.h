// Work on a received frame that must run before the state lock is taken
// because it can be slow: the master-password check against a legacy
// argon2id hash would stall every game server if it ran under the lock.
#pragma once

#include <cstdint>
#include <span>

#include "requests/dispatcher.h"
#include "world/world.h"

namespace quorv {

// Session thread, without the state lock: reads only what is fixed after
// start-up.
Precheck precheck_frame(const World& world, std::span<const std::uint8_t> frame);

}  // namespace quorv

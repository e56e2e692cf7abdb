// One game server's connection: receives and dispatches its frames, sends the
// frames queued for its server slot, and frees the slot when it ends.
#pragma once

#include <string>

#include "world/world.h"

namespace quorv {

// Starts the session thread for a connection from `address` on the slot the
// accept loop has claimed; the session owns the socket from here on. Accept
// thread.
void start_session(World& world, int slot, int fd, std::string address);

}  // namespace quorv

// Asking a game server to disconnect one of its players.
#pragma once

#include "world/world.h"

namespace quorv {

// Sends AccountKick with the entry's username to the game server that holds
// the entry. Caller holds the state lock.
void kick(World& world, int index) REQUIRES(world.lock);

}  // namespace quorv

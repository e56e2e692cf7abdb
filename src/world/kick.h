// Asking a game server to disconnect one of its players.
#pragma once

#include "world/outbox.h"
#include "world/server_state.h"

namespace quorv {

// Sends AccountKick with the entry's username to the game server that holds
// the entry. Caller holds the state lock.
void kick(ServerState& state, Outbox& outbox, int index);

}  // namespace quorv

// Tells every open game server that a character came online or went away, so
// the friend lists shown to players stay current.
#pragma once

#include "requests/dispatcher.h"

namespace quorv {

// Came online on the request's server slot. Caller holds the state lock.
void announce_online(Request& request, const Player& character) REQUIRES(request.world.lock);

// Went offline. Caller holds the state lock.
void announce_offline(Request& request, const Player& character) REQUIRES(request.world.lock);

}  // namespace quorv

// Where the players of a friend list are, across every game server.
#pragma once

#include "requests/dispatcher.h"

namespace quorv {

void handle_friend_list_status(Request& request) REQUIRES(request.world.lock);

}  // namespace quorv

// Where the players of a friend list are, across every game server.
#pragma once

#include "dispatch/dispatcher.h"

namespace quorv {

void handle_friend_list_status(Request& request);

}  // namespace quorv

// The guild table shared by every game server. Only a creation writes
// guilds.txt; value and text changes reach it with the next write.
#pragma once

#include "requests/dispatcher.h"

namespace quorv {

void handle_guild_create(Request& request) REQUIRES(request.world.lock);
void handle_guild_set_value(Request& request) REQUIRES(request.world.lock);
void handle_guild_set_text(Request& request) REQUIRES(request.world.lock);
void handle_guild_list(Request& request) REQUIRES(request.world.lock);

}  // namespace quorv

// guilds.txt: the guild table as comma-separated lines, one guild a line.
#pragma once

#include <filesystem>

#include "main/server_state.h"

namespace quorv {

// Adds the guilds of guilds.txt, else ../guilds.txt, to the guild table (a
// later line for the same id wins). Neither file readable: nothing changes.
// Main thread, before the listener opens.
void read_guild_list(ServerState& state, const std::filesystem::path& dir = ".");

// Replaces guilds.txt with the guilds whose id is 1 or more and whose name is
// not empty, in ascending id order; a failed write is ignored. Caller holds
// the state lock.
void write_guild_list(const ServerState& state, const std::filesystem::path& dir = ".");

}  // namespace quorv

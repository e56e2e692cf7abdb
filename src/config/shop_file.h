// Donate.txt: the donation shop, one line per non-empty place.
#pragma once

#include <filesystem>

#include "main/server_state.h"

namespace quorv {

// Reloads the shop table from Donate.txt: every place is emptied first, then
// filled from the file (a later line for the same place wins). Returns false,
// leaving the table untouched, when the file cannot be read. Main thread at
// start-up; afterwards the caller holds the state lock.
bool read_shop(ServerState& state, const std::filesystem::path& dir = ".");

// Replaces Donate.txt with every place whose item is not empty; a failed
// write is ignored. Caller holds the state lock.
void write_shop(const ServerState& state, const std::filesystem::path& dir = ".");

}  // namespace quorv

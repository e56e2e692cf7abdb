// The server slot table: one row per accepted game-server connection.
// Every function here: caller holds the state lock.
#pragma once

#include <optional>
#include <string_view>

#include "world/world.h"

namespace quorv {

// Marks the lowest free slot in use for the peer and returns its number;
// nothing when all ten are taken.
std::optional<int> claim_slot(World& world, std::string_view peer = {}) REQUIRES(world.lock);

// The slot's session has started: broadcasts reach it from now on.
void open_slot(World& world, int slot) REQUIRES(world.lock);

// The slot's session has ended: every account online on it is dropped
// without saving, and the row is cleared so a new connection may take it.
void release_slot(World& world, int slot) REQUIRES(world.lock);

}  // namespace quorv

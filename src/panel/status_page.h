// The status page: how full each game-server connection is, as a bare list
// of numbers in ./www/yarb/servers/servNN.htm, NN being ServerIndex (0 when
// negative) with at least two digits.
#pragma once

#include <filesystem>

#include "world/world.h"

namespace quorv {

// Writes the page: per server slot, -1 when free, else user count * 4 / 3
// plus a random 0..2, each followed by one space. Draws from the shared
// generator; the store's writer writes it after the saves handed over before
// it. Caller holds the state lock.
void write_status_page(World& world, const std::filesystem::path& dir = ".") REQUIRES(world.lock);

}  // namespace quorv

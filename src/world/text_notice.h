// A text shown to one player by his game server.
#pragma once

#include <cstdint>
#include <string_view>

#include "world/world.h"

namespace quorv {

// Queues a TextNotice for the player with this client id on the server slot.
// Caller holds the state lock.
void send_text_notice(World& world, int slot, std::uint16_t client, std::string_view text) REQUIRES(world.lock);

}  // namespace quorv

// A text shown to one player by his game server.
#pragma once

#include <cstdint>
#include <string_view>

#include "world/outbox.h"
#include "world/server_state.h"

namespace quorv {

// Queues a TextNotice for the player with this client id on the server slot.
// Caller holds the state lock.
void send_text_notice(ServerState& state, Outbox& outbox, int slot, std::uint16_t client, std::string_view text);

}  // namespace quorv

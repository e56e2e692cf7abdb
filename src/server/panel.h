// The operators' panel: a read-only HTTP listener, off unless serverip.txt
// has a line Painel=ADDRESS:PORT. It answers
//   /metrics  the figures in the Prometheus text format,
//   /         a self-contained status page,
//   /health   200 while game servers are accepted and writes flow, else 503,
// and nothing else. It changes nothing and never shows a password, token or
// relog key. Its threads hold the state lock only to copy the slot table.
#pragma once

#include <atomic>

#include "server/panel_routes.h"
#include "world/world.h"

namespace quorv {

// Opens the panel when one is configured and starts its threads; a panel that
// cannot be opened leaves the server running without it, after an AVISO line.
// Main thread, once the game-server port is open; `stopping` turns true when
// the server stops taking game servers.
void start_panel(World& world, const std::atomic<bool>& stopping);

}  // namespace quorv

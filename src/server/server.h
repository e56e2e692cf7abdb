// Running the server once its state is loaded: the import thread, the
// listener, the banner and the accept loop with one session per game server.
#pragma once

#include "world/server_state.h"

namespace quorv {

// Never returns while the listener works; returns 1 when the port cannot be
// opened (after the "Falha ao abrir a porta" line).
int run_server(ServerState& state);

}  // namespace quorv

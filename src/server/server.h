// Running the server once its state is loaded: the import thread, the
// listener, the banner, the accept loop with one session per game server,
// and the service signals.
#pragma once

#include "world/world.h"

namespace quorv {

// Returns 1 when the port cannot be opened (after the "Falha ao abrir a
// porta" line). Otherwise the main thread then waits for the service signals
// (server/service_signals.h) and never returns: SIGTERM or SIGINT end the
// process with status 0 once pending saves are durable. Main thread, with the
// service signals blocked.
int run_server(World& world);

}  // namespace quorv

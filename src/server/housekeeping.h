// One pass of the import thread: the operators' import folders and the
// periodic duties, once a second.
#pragma once

#include <ctime>

#include "world/outbox.h"
#include "world/server_state.h"

namespace quorv {

// A pass at the current time. Caller holds the state lock for the whole pass.
void run_housekeeping_pass(ServerState& state, Outbox& outbox);

// A pass at the given clock reading. Caller holds the state lock for the
// whole pass.
void run_housekeeping_pass(ServerState& state, Outbox& outbox, std::time_t now);

}  // namespace quorv

// One pass of the import thread: the operators' import folders and the
// periodic duties, once a second.
#pragma once

#include <ctime>

#include "main/sender_table.h"
#include "main/server_state.h"

namespace quorv {

// A pass at the current time. Caller holds the state lock for the whole pass.
void run_import_pass(ServerState& state, SenderTable& senders);

// A pass at the given clock reading. Caller holds the state lock for the
// whole pass.
void run_import_pass(ServerState& state, SenderTable& senders, std::time_t now);

}  // namespace quorv

// One pass of the import thread: the operators' import folders and the
// periodic duties, once a second.
#pragma once

#include <ctime>

#include <vector>

#include "imports/import_folder.h"
#include "world/world.h"

namespace quorv {

// A pass at the given clock reading. Caller holds the state lock for the
// whole pass (run_as_request), waits for what it needs without the lock and
// then settles the import files it handled (settle_imports).
std::vector<HandledImport> run_housekeeping_pass(World& world, std::time_t now) REQUIRES(world.lock);

}  // namespace quorv

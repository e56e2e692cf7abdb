// Threads of the server: the import thread and one per session, all detached
// and never joined.
#pragma once

#include <functional>

namespace quorv {

// Starts `work` on a detached thread. A thread that cannot be created stops
// the process ("failed to spawn thread"): a server that can no longer run its
// sessions or its periodic duties must not go on half alive. Thread safe.
void spawn_detached(std::function<void()> work);

}  // namespace quorv

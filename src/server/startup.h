// Building the server state from the working directory's files, before any
// other thread exists. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "world/world.h"

namespace quorv {

// The start-up steps before the import thread and the listener: reads
// serverip.txt, the server list, the class templates, the guild list,
// Config.txt and the shop; probes the local address; resolves ServerIndex
// (with its warning). Writes nothing to disk. `dir` is the working directory
// the files are read from.
void load_start_up_files(World& world, const std::filesystem::path& dir = ".") REQUIRES(world.lock);

// The address this machine uses towards the outside, "127.0.0.1" on failure.
std::string probe_local_address();

// The first server-list row whose column 0 equals a candidate; else 0 when
// row 0 is filled; else -1.
int resolve_server_index(const ServerList& server_list,
                         const std::vector<std::string>& candidates);

}  // namespace quorv

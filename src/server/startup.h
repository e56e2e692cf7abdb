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
// `rewritten` reads the files the server rewrites itself (Config.txt,
// guilds.txt, Donate.txt).
void load_start_up_files(World& world, const std::filesystem::path& dir = ".",
                         const TextReader& rewritten = read_text_file) REQUIRES(world.lock);

// The journal, then the start-up files, before any other thread runs; the
// lock is taken all the same, so start-up keeps the contract every later
// change keeps. Saves a kill or a power cut left in the journal reach the
// account files before any game server can load them, and the files the
// server rewrites itself (Config.txt with the last seal number, guilds.txt,
// Donate.txt) are read as the journal leaves them, never older. A journal
// that cannot be read holds saves nobody else has: starting without them
// would lose them, and a later start would replay them over newer ones, so
// nothing is loaded then; nor when one of those three files is there but
// cannot be read. The failure names the file.
Result<Recovery> open_world(World& world, const std::filesystem::path& dir = ".");

// The address this machine uses towards the outside, "127.0.0.1" on failure.
std::string probe_local_address();

// The first server-list row whose column 0 equals a candidate; else 0 when
// row 0 is filled; else -1.
int resolve_server_index(const ServerList& server_list,
                         const std::vector<std::string>& candidates);

}  // namespace quorv

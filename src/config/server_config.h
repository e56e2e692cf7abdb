// The configuration files of the working directory: serverip.txt (address
// and port), the server list and Config.txt (Sapphire and LastSeal). All are
// optional; a file that cannot be read leaves the defaults, a malformed line
// is skipped without a word.
#pragma once

#include <filesystem>

#include "main/server_state.h"

namespace quorv {

inline constexpr std::uint32_t kDefaultPort = 7514;

// IP and Porta from serverip.txt. Main thread, before the listener opens.
void read_server_ip(ServerState& state, const std::filesystem::path& dir = ".");

// The server list from serverlist.txt, else ../../serverlist.txt. Main
// thread, before the listener opens.
void read_server_list(ServerState& state, const std::filesystem::path& dir = ".");

// Sapphire and LastSeal from Config.txt. Main thread, before the listener
// opens.
void read_config_txt(ServerState& state, const std::filesystem::path& dir = ".");

// Replaces Config.txt with exactly the Sapphire and LastSeal lines; a failed
// write is ignored (the next rewrite tries again). Caller holds the state
// lock.
void rewrite_config_txt(const ServerState& state, const std::filesystem::path& dir = ".");

}  // namespace quorv

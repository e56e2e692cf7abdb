// Which peers may connect as game servers. Every connection gets a server
// slot and may log accounts in, relay to every other game server and rewrite
// shared files, so only the machines a deployment names are let in: loopback,
// the addresses of the server list, the configured IP, and the lines of the
// optional file permitidos.txt (a line "*" lets every address in).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "world/server_state.h"

namespace quorv {



struct PeerRules {
  bool allowEvery = false;
  std::vector<std::uint32_t> addresses;  // IPv4, network byte order
};

// Built once before the listener opens, from the server list, the configured
// IP and the allow file. An absent, unreadable or non-UTF-8 allow file adds
// nothing; blank lines, lines starting with '#' and lines that are not an
// IPv4 address are skipped, in the file and in the server list alike.
PeerRules load_peer_rules(const ServerList& server_list, std::string_view configured_address,
                          const std::filesystem::path& allow_file);

// The peer's dotted-decimal address against the rules; loopback (127.0.0.0/8)
// is always allowed. Thread safe on a rules value nobody changes.
bool peer_allowed(const PeerRules& rules, std::string_view address);

}  // namespace quorv

// Which peers may connect as game servers. Every connection gets a server
// slot and may log accounts in, relay to every other game server and rewrite
// shared files, so only the machines a deployment names are let in: loopback,
// the addresses of the server list, the configured IP, and the lines of the
// optional file permitidos.txt (a line "*" lets every address in).
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "world/world.h"

namespace quorv {

struct PeerRules {
  bool allowEvery = false;
  std::vector<std::uint32_t> addresses;  // IPv4, network byte order
};

// Built before the listener opens, and again on SIGHUP, from the server list,
// the configured IP and the allow file. An absent, unreadable or non-UTF-8
// allow file adds nothing; blank lines, lines starting with '#' and lines
// that are not an IPv4 address are skipped, in the file and in the server
// list alike. Skipped lines of the allow file are reported in `warnings` when
// given.
PeerRules load_peer_rules(const ServerList& server_list, std::string_view configured_address,
                          const std::filesystem::path& allow_file, Warnings* warnings = nullptr);

// The peer's dotted-decimal address against the rules; loopback (127.0.0.0/8)
// is always allowed. Thread safe on a rules value nobody changes.
bool peer_allowed(const PeerRules& rules, std::string_view address);

// The rules as the log shows them: "todos", or the addresses let in besides
// loopback.
std::string describe_peer_rules(const PeerRules& rules);

// The rules in force, replaced whole when permitidos.txt is read again.
// Thread safe.
class PeerGate {
 public:
  explicit PeerGate(PeerRules rules) : rules_(std::move(rules)) {}
  bool allowed(std::string_view address) const;
  void replace(PeerRules rules);

 private:
  mutable std::mutex mutex_;
  PeerRules rules_;
};

}  // namespace quorv

#include "server/peer_access.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <string>

#include "base/text_file.h"

namespace quorv {
namespace {

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  const std::string copy(text);  // inet_pton needs a terminated string
  in_addr parsed{};
  if (inet_pton(AF_INET, copy.c_str(), &parsed) != 1) return std::nullopt;
  return parsed.s_addr;
}

void add_address(PeerRules& rules, std::string_view text) {
  if (const auto address = parse_ipv4(text)) rules.addresses.push_back(*address);
}

void add_allow_file(PeerRules& rules, const std::filesystem::path& allow_file) {
  const auto text = read_text_file(allow_file);
  if (!text) return;
  for (const std::string_view line : data_lines(*text)) {
    if (line == "*") {
      rules.allowEvery = true;
    } else {
      add_address(rules, line);
    }
  }
}

bool is_loopback(std::uint32_t network_order) { return (ntohl(network_order) >> 24) == 127; }

}  // namespace

PeerRules load_peer_rules(const ServerList& server_list, std::string_view configured_address,
                          const std::filesystem::path& allow_file) {
  PeerRules rules;
  for (const auto& row : server_list) {
    for (const std::string& cell : row) add_address(rules, cell);
  }
  add_address(rules, configured_address);
  add_allow_file(rules, allow_file);
  return rules;
}

bool peer_allowed(const PeerRules& rules, std::string_view address) {
  if (rules.allowEvery) return true;
  const auto parsed = parse_ipv4(address);
  if (!parsed) return false;
  return is_loopback(*parsed) ||
         std::find(rules.addresses.begin(), rules.addresses.end(), *parsed) != rules.addresses.end();
}

}  // namespace quorv

/*
 * Turns the server list, one configured address and the allow file into a flat list of IPv4
 * values, then tests a peer's text address against it. Listed and peer addresses go through the
 * same parser, so they compare as plain integers in network byte order. The gate's mutex covers
 * both the check and the swap, so a check sees the old rules or the new ones whole.
 */
#include "server/peer_access.h"

#include <arpa/inet.h>
#include <fmt/format.h>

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

// Only the allow file's reader uses the result, to warn; the other two sources drop text that does
// not parse without a word.
bool add_address(PeerRules& rules, std::string_view text) {
  const auto address = parse_ipv4(text);
  if (address) rules.addresses.push_back(*address);
  return address.has_value();
}

void add_allow_file(PeerRules& rules, const std::filesystem::path& allow_file, Warnings* warnings) {
  const auto text = read_text_file(allow_file);
  if (!text) return;
  for (const TextLine& line : data_lines(*text)) {
    if (line.text == "*") {
      rules.allowEvery = true;
    } else if (!add_address(rules, line.text)) {
      warn_at(warnings, allow_file, line.number,
              fmt::format("\"{}\" não é um endereço IPv4 nem \"*\" — linha ignorada", line.text));
    }
  }
}

bool is_loopback(std::uint32_t network_order) { return (ntohl(network_order) >> 24) == 127; }

}  // namespace

PeerRules load_peer_rules(const ServerList& server_list, std::string_view configured_address,
                          const std::filesystem::path& allow_file, Warnings* warnings) {
  PeerRules rules;
  for (const auto& row : server_list) {
    for (const std::string& cell : row) add_address(rules, cell);
  }
  add_address(rules, configured_address);
  add_allow_file(rules, allow_file, warnings);
  return rules;
}

bool peer_allowed(const PeerRules& rules, std::string_view address) {
  if (rules.allowEvery) return true;
  const auto parsed = parse_ipv4(address);
  // An address that does not parse is refused, unless a "*" line has already let everyone in.
  if (!parsed) return false;
  return is_loopback(*parsed) ||
         std::find(rules.addresses.begin(), rules.addresses.end(), *parsed) != rules.addresses.end();
}

std::string describe_peer_rules(const PeerRules& rules) {
  if (rules.allowEvery) return "todos";
  std::string text = "127.0.0.0/8";
  for (const std::uint32_t address : rules.addresses) {
    in_addr raw{address};
    char shown[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &raw, shown, sizeof shown) != nullptr) fmt::format_to(std::back_inserter(text), ",{}", shown);
  }
  return text;
}

bool PeerGate::allowed(std::string_view address) const {
  std::lock_guard guard(mutex_);
  return peer_allowed(rules_, address);
}

void PeerGate::replace(PeerRules rules) {
  std::lock_guard guard(mutex_);
  rules_ = std::move(rules);
}

}  // namespace quorv

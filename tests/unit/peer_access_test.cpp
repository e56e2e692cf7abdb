/*
 * Builds peer rules from three sources, a configured address, the server list and an optional
 * allow file, and asks whether one peer may connect. A match in any source is enough, and loopback
 * needs none. Each case gets its own scratch folder, so an allow file from one case cannot admit a
 * peer in the next.
 */
#include "server/peer_access.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/scratch_dir.h"

namespace quorv {
namespace {

struct Case {
  const char* name;
  std::optional<std::string> allowFile;  // permitidos.txt; none = no such file
  std::string configuredAddress;
  std::string listedAddress;  // server list row 4, column 2
  std::string peer;
  bool allowed;
};

TEST(PeerAccessTest, OnlyNamedPeersAreLetIn) {
  const Case cases[] = {
      {"loopback is always allowed", {}, "", "", "127.3.2.1", true},
      {"unknown peer", {}, "", "", "10.1.1.1", false},
      {"configured IP", {}, "10.1.1.1", "", "10.1.1.1", true},
      {"configured IP is one address", {}, "10.1.1.1", "", "10.1.1.2", false},
      {"any server list cell", {}, "", "10.2.2.2", "10.2.2.2", true},
      {"allow file, trimmed CRLF line", "# game servers\n\n  10.3.3.3 \r\n10.3.3.4\n", "", "", "10.3.3.3", true},
      {"allow file, last line", "10.3.3.3\n10.3.3.4", "", "", "10.3.3.4", true},
      {"commented out", "#10.3.3.3\n", "", "", "10.3.3.3", false},
      {"star lets everyone in", "10.3.3.3\n * \n", "", "", "203.0.113.9", true},
      {"star inside a line is no wildcard", "10.*\n", "", "", "10.5.5.5", false},
      {"file that is not UTF-8 counts as absent", "10.4.4.4\n\xff\n", "", "", "10.4.4.4", false},
      {"peer that is not an address", "10.3.3.3\n", "", "", "", false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    if (c.allowFile) dir.write("permitidos.txt", *c.allowFile);
    ServerList server_list;
    server_list[4][2] = c.listedAddress;

    const PeerRules rules = load_peer_rules(server_list, c.configuredAddress, dir.path() / "permitidos.txt");

    EXPECT_EQ(peer_allowed(rules, c.peer), c.allowed) << c.name;
  }
}

}  // namespace
}  // namespace quorv

#include "support/fresh_state.h"

#include <algorithm>

namespace quorv::testing {

void reset_all_but_online(ServerState& s) {
  s.configuredAddress.clear();
  s.port = 7514;
  s.serverIndex = -1;
  s.serverList = {};
  s.sapphire = 0;
  s.lastSeal = 1;
  s.serverSlots = {};
  s.classTemplates.clear();
  std::fill(s.valueTable1.begin(), s.valueTable1.end(), 0);
  std::fill(s.valueTable2.begin(), s.valueTable2.end(), 0);
  s.shops = {};
  s.guilds.clear();
  s.requestBlock = {};
  s.serverEntries = {};
  s.passCounter = 0;
  s.lastPassTime.reset();
  s.resetValue = kNoClaimHolder;
  s.cipher = CipherTable();
  s.rng = Rng();
  s.masterPassword.configure("");
}

}  // namespace quorv::testing

/*
 * Undoes what a test case left in a World by plain assignment, field by field, so references to
 * the object and its store stay valid.
 */
#include "support/fresh_state.h"

#include <algorithm>

#include "base/file_system.h"

namespace quorv::testing {

void reset_all_but_online(World& s) {
  s.settings.configuredAddress.clear();
  s.settings.port = 7514;
  s.settings.serverIndex = -1;
  s.settings.serverList = {};
  s.sapphire = 0;
  s.lastSeal = 1;
  s.serverSlots = {};
  s.settings.classTemplates.clear();
  std::fill(s.valueTable1.begin(), s.valueTable1.end(), 0);
  std::fill(s.valueTable2.begin(), s.valueTable2.end(), 0);
  s.shops = {};
  s.guilds.clear();
  s.eventClaim = {};
  s.serverInfo = {};
  s.lastWeeklyCheck.reset();
  s.eventClaimHolder = kNoClaimHolder;
  s.settings.cipher = CipherTable();
  s.rng = Rng();
  s.settings.masterPassword.configure("");
  // The store itself stays; this replaces a file system double an earlier case may have given it.
  s.store.use_file_system(posix_file_system());
}

}  // namespace quorv::testing

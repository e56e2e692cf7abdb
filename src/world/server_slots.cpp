#include "world/server_slots.h"

#include <algorithm>

namespace quorv {

std::optional<int> claim_slot(ServerState& state, std::string_view peer) {
  for (int slot = 0; slot < kServerSlots; ++slot) {
    ServerSlot& row = state.serverSlots[static_cast<std::size_t>(slot)];
    if (row.inUse == 0) {
      row.inUse = 1;
      state.slotPeers[static_cast<std::size_t>(slot)] = peer;
      return slot;
    }
  }
  return std::nullopt;
}

void open_slot(ServerState& state, int slot) {
  ServerSlot& row = state.serverSlots[static_cast<std::size_t>(slot)];
  row.inUse = 1;
  row.open = 1;
}

void release_slot(ServerState& state, int slot) {
  const int first = slot * kClientsPerSlot;
  const int end = std::min(first + kClientsPerSlot, static_cast<int>(state.online.size()));
  for (int index = first; index < end; ++index) {
    OnlineEntry& entry = state.online[static_cast<std::size_t>(index)];
    if (entry.online != 0) entry = OnlineEntry{};
  }
  // Clearing the row also brings its user count back to zero, matching the
  // entries just emptied.
  state.serverSlots[static_cast<std::size_t>(slot)] = ServerSlot{};
  state.slotPeers[static_cast<std::size_t>(slot)].clear();
}

}  // namespace quorv

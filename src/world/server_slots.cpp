#include "world/server_slots.h"

#include <ctime>

namespace quorv {

std::optional<int> claim_slot(ServerState& state, std::string_view peer) {
  for (int slot = 0; slot < kServerSlots; ++slot) {
    ServerSlot& row = state.serverSlots[static_cast<std::size_t>(slot)];
    if (row.inUse == 0) {
      row.inUse = 1;
      state.slotPeers[static_cast<std::size_t>(slot)] = peer;
      state.slotSince[static_cast<std::size_t>(slot)] = std::time(nullptr);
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
  state.online.release_slot(slot);
  state.serverSlots[static_cast<std::size_t>(slot)] = ServerSlot{};
  state.slotPeers[static_cast<std::size_t>(slot)].clear();
}

}  // namespace quorv

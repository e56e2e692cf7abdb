/*
 * Takes a slot row from free to claimed to open and back to free, with the peer's address and
 * claim time kept beside it.
 */
#include "world/server_slots.h"

#include <ctime>

namespace quorv {

std::optional<int> claim_slot(World& world, std::string_view peer) {
  for (int slot = 0; slot < kServerSlots; ++slot) {
    ServerSlot& row = world.serverSlots[static_cast<std::size_t>(slot)];
    if (row.inUse == 0) {
      // Leaves `open` alone, so is_open() stays false and broadcasts skip the slot until
      // open_slot() runs.
      row.inUse = 1;
      world.slotPeers[static_cast<std::size_t>(slot)] = peer;
      world.slotSince[static_cast<std::size_t>(slot)] = std::time(nullptr);
      return slot;
    }
  }
  return std::nullopt;
}

void open_slot(World& world, int slot) {
  ServerSlot& row = world.serverSlots[static_cast<std::size_t>(slot)];
  row.inUse = 1;
  row.open = 1;
}

void release_slot(World& world, int slot) {
  world.online.release_slot(slot);
  world.serverSlots[static_cast<std::size_t>(slot)] = ServerSlot{};
  world.slotPeers[static_cast<std::size_t>(slot)].clear();
}

}  // namespace quorv

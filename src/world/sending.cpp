/*
 * Enciphers frames and routes each one either to the open scope's held list or straight to the
 * outbox.
 */
#include "world/sending.h"

#include <utility>

namespace quorv {

void queue_for_slot(World& world, int slot, Frame finished) {
  if (world.inScope) {
    world.scopeFrames.push_back({slot, std::move(finished)});
  } else {
    world.outbox.send_to_slot(slot, std::move(finished), world.store.last_handed_over());
  }
}

void send_finished(World& world, int slot, Frame frame) {
  finish_frame(frame, world.settings.cipher, world.rng);
  queue_for_slot(world, slot, std::move(frame));
}

OpenSlots open_slots(const World& world) {
  OpenSlots open;
  for (int slot = 0; slot < kServerSlots; ++slot) {
    if (world.serverSlots[static_cast<std::size_t>(slot)].is_open()) open.add(slot);
  }
  return open;
}

void broadcast(World& world, const Frame& frame) {
  // send_finished() takes the frame by value, so each slot starts from the unfinished original;
  // finishing one shared frame again would encipher it twice.
  for (const int slot : open_slots(world)) send_finished(world, slot, frame);
}

}  // namespace quorv

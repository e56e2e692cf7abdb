// Sending to game servers from inside a request or an import pass. Every
// frame is finished (enciphered under a key selector drawn from the shared
// generator) just before it is queued, so the caller holds the state lock.
#pragma once

#include "dispatch/dispatcher.h"
#include "main/sender_table.h"
#include "main/server_state.h"
#include "packets/frame.h"

namespace quorv {

// Finishes the frame and queues it for one server slot.
void send_finished(ServerState& state, SenderTable& senders, int slot, Frame frame);

// Finishes the frame and queues it for the slot the request came from.
void reply(Request& request, Frame frame);

// Calls visit(slot) for every open server slot, 0 to 9 in order.
template <typename Visit>
void for_each_open_slot(const ServerState& state, Visit&& visit) {
  for (int slot = 0; slot < kServerSlots; ++slot) {
    if (state.serverSlots[static_cast<std::size_t>(slot)].is_open()) visit(slot);
  }
}

// Queues a freshly finished copy of the unfinished frame for every open slot,
// the sender included.
void broadcast(ServerState& state, SenderTable& senders, const Frame& frame);

// The received frame, header and body unchanged, finished anew for every open
// slot. The handler of the requests the server passes on unread.
void relay(Request& request);

}  // namespace quorv

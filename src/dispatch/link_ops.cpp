/*
 * Replies, broadcasts and relays all funnel through send_finished, which takes its frame by value:
 * broadcast passes a const frame, so every open slot finishes its own copy and the original stays
 * unfinished for the next.
 */
#include "dispatch/link_ops.h"

#include <utility>

namespace quorv {

void send_finished(ServerState& state, SenderTable& senders, int slot, Frame frame) {
  finish_frame(frame, state.cipher, state.rng);
  senders.send_to_slot(slot, std::move(frame));
}

void reply(Request& request, Frame frame) {
  send_finished(request.state, request.senders, request.slot, std::move(frame));
}

void broadcast(ServerState& state, SenderTable& senders, const Frame& frame) {
  for_each_open_slot(state, [&](int slot) { send_finished(state, senders, slot, frame); });
}

void relay(Request& request) {
  broadcast(request.state, request.senders, Frame(request.frame.begin(), request.frame.end()));
}

}  // namespace quorv

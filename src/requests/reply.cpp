/*
 * Hands frames to the sending layer, for one slot or for all open ones.
 */
#include "requests/reply.h"

#include <utility>

#include "base/metrics.h"
#include "world/sending.h"

namespace quorv {

void reply(Request& request, Frame frame) {
  send_finished(request.world, request.serverSlot, std::move(frame));
}

void relay(Request& request) {
  ++metrics().relays;
  // Copied because broadcast gets a Frame of its own.
  broadcast(request.world, Frame(request.frame.begin(), request.frame.end()));
}

}  // namespace quorv

#include "requests/reply.h"

#include <utility>

#include "base/metrics.h"

namespace quorv {

void reply(Request& request, Frame frame) {
  send_finished(request.state, request.outbox, request.serverSlot, std::move(frame));
}

void relay(Request& request) {
  ++metrics().relays;
  broadcast(request.state, request.outbox, Frame(request.frame.begin(), request.frame.end()));
}

}  // namespace quorv

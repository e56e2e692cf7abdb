// Answering the game server a request came from, and passing a request on.
// Caller holds the state lock.
#pragma once

#include "requests/dispatcher.h"
#include "wire/frame.h"
#include "wire/opcodes.h"
#include "wire/replies.h"

namespace quorv {

// Finishes the frame and queues it for the slot the request came from.
void reply(Request& request, Frame frame) REQUIRES(request.world.lock);

// Refusals and acknowledgements that are a bare header: the opcode is the
// whole answer.
inline void reply_header_only(Request& request, Opcode opcode) REQUIRES(request.world.lock) {
  reply(request, build_header_only(opcode, request.clientId));
}

// The received frame, header and body unchanged, finished anew for every open
// slot. The handler of the requests the server passes on unread.
void relay(Request& request) REQUIRES(request.world.lock);

}  // namespace quorv

// Refusals and acknowledgements that are a bare header: the opcode is the
// whole answer.
#pragma once

#include "dispatch/dispatcher.h"
#include "dispatch/link_ops.h"
#include "packets/opcodes.h"
#include "packets/replies.h"

namespace quorv {

// Caller holds the state lock.
inline void reply_header_only(Request& request, Opcode opcode) {
  reply(request, build_header_only(opcode, request.clientId));
}

}  // namespace quorv

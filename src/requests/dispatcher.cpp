/*
 * Routes a raw frame to its handler: the opcode picks a table row, the length is checked against
 * it, then a Request is built and run. Ignored frames end silently, with no reply. The state lock
 * must be held throughout.
 */
#include "requests/dispatcher.h"

#include <algorithm>

#include "base/activity_log.h"
#include "base/contain_fault.h"

namespace quorv {

const RequestKind* find_request(std::uint16_t opcode) {
  const auto table = request_table();
  const auto found =
      std::find_if(table.begin(), table.end(), [opcode](const RequestKind& kind) { return kind.opcode == opcode; });
  return found == table.end() ? nullptr : &*found;
}

const RequestKind* request_kind_of(std::span<const std::uint8_t> frame) {
  // Must come first: the opcode is read from the header.
  if (frame.size() < kHeaderSize) return nullptr;
  const RequestKind* kind = find_request(frame_opcode(frame));
  return kind != nullptr && frame.size() >= kind->minLength ? kind : nullptr;
}

void run_handler(const RequestKind& kind, Request& request) {
  if (const auto fault = contain_fault([&] { kind.handle(request); })) {
    warn(WarningKind::kInternalError, "AVISO: erro interno ao tratar opcode {}: {}", request.opcode, *fault);
  }
}

void dispatch(World& world, int slot, std::span<const std::uint8_t> frame,
              const Precheck& precheck) {
  const RequestKind* kind = request_kind_of(frame);
  if (kind == nullptr) return;
  const std::uint16_t client_id = frame_client_id(frame);
  // Slot 2, client 5 gives 2 * 1000 + 5 = 2005. The range is left to index_in_table(), which
  // handlers call before using the entry.
  Request request{world, slot, frame, kind->opcode, client_id, slot * kClientsPerSlot + client_id, precheck};
  request.world.lock.assert_held();
  run_handler(*kind, request);
}

}  // namespace quorv

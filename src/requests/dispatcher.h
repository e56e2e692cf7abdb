// The dispatch entry point: one table of request opcodes with their minimum
// frame lengths and handlers (requests/requests.cpp). A frame shorter than
// 12 bytes, an opcode missing from the table or a frame shorter than its
// request's minimum is ignored before any handler runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "world/world.h"

namespace quorv {

// What the session learned before taking the state lock, for work that must
// not run under it (the master-password check, slow for a legacy hash).
struct Precheck {
  bool masterPasswordMatches = false;
};

// Everything a handler needs. The caller holds the state lock.
struct Request {
  World& world;
  int serverSlot;                          // the server slot the frame came from
  std::span<const std::uint8_t> frame;     // deciphered, header included
  std::uint16_t opcode;
  std::uint16_t clientId;
  int accountIndex;                        // slot * 1000 + client id
  Precheck precheck;

  // A client id of 1000 or more would reach into the next server slot's
  // block and let one game server log out or change another's players.
  bool index_in_table() const {
    return clientId < kClientsPerSlot && accountIndex >= 0 && accountIndex < kOnlineEntries;
  }
  const OnlineEntry& entry() const REQUIRES(world.lock) { return world.online[accountIndex]; }
  // Changes the entry through the online table, which keeps its name
  // indexes right (OnlineTable::edit).
  template <typename Change>
  decltype(auto) edit_entry(Change&& change) const REQUIRES(world.lock) {
    return world.online.edit(accountIndex, std::forward<Change>(change));
  }
};

using Handler = void (*)(Request&);

struct RequestKind {
  std::uint16_t opcode;
  std::string_view name;     // the message's name, as in logs and tests
  std::size_t minLength;     // shorter frames are dropped before the handler
  Handler handle;
};

// The table itself; unknown opcodes are absent.
std::span<const RequestKind> request_table();
const RequestKind* find_request(std::uint16_t opcode);

// The row whose handler the frame goes to; nullptr when the dispatcher
// ignores the frame (shorter than a header, unknown opcode, shorter than its
// request's minimum).
const RequestKind* request_kind_of(std::span<const std::uint8_t> frame);

// Runs one handler with any fault it raises contained: reported on standard
// error, and the caller goes on. Caller holds the state lock.
void run_handler(const RequestKind& kind, Request& request) REQUIRES(request.world.lock);

// Runs the frame's handler. Caller holds the state lock. A fault inside a
// handler is contained here: it is reported on standard error and the
// session goes on.
void dispatch(World& world, int slot, std::span<const std::uint8_t> frame,
              const Precheck& precheck = {}) REQUIRES(world.lock);

}  // namespace quorv

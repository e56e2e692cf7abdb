// The relog key: a one-time word a game server asks for before it hands a
// player over to another game server, which then logs him in with the key in
// place of the password and puts him straight back into his character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "requests/dispatcher.h"

namespace quorv {

// "*<kind> <eight three-digit numbers> <slot value>". The numbers come from
// the system's secure generator: the key stands in for the password once, so
// nobody may be able to predict it.
std::string make_relog_key(std::int32_t kind, std::int32_t slot_value);

// The last piece of the key, split at white space, that reads as a signed
// 32-bit decimal number; 0 when none does.
std::int32_t relog_slot(std::string_view key);

// TempkeyRequest. Caller holds the state lock.
void handle_tempkey_request(Request& request) REQUIRES(request.world.lock);

}  // namespace quorv

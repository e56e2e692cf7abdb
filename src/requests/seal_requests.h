// Seals: a character taken out of its account into ./seal/<number>.xml and
// handed to the player as an item, and opened again into a free slot of any
// account.
#pragma once

#include "requests/dispatcher.h"

namespace quorv {

void handle_seal_create(Request& request) REQUIRES(request.world.lock);
void handle_seal_open(Request& request) REQUIRES(request.world.lock);
void handle_seal_info(Request& request) REQUIRES(request.world.lock);

}  // namespace quorv

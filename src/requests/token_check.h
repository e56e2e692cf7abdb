// The account's second password (`token`): taken on first use or when the
// game server asks to replace it, compared otherwise.
#pragma once

#include "requests/dispatcher.h"

namespace quorv {

void handle_token_check(Request& request) REQUIRES(request.world.lock);

}  // namespace quorv

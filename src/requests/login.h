// Logging accounts in and out of the online table.
#pragma once

#include "requests/dispatcher.h"

namespace quorv {

// AccountLogin: the login rules in their order; the first that decides
// answers. Caller holds the state lock.
void handle_account_login(Request& request) REQUIRES(request.world.lock);

// AccountLogout: frees the entry without saving. Caller holds the state lock.
void handle_account_logout(Request& request) REQUIRES(request.world.lock);

}  // namespace quorv

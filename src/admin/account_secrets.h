// An account as shown to operators: its secrets (the password, the storage
// password, the token and the relog key) stay hidden unless asked for with
// kShowSecretsFlag, a use the console audits. What a screen, a terminal's
// scroll-back or a pasted report shows should never let anyone into the
// player's account.
#pragma once

#include <string_view>

#include "records/records.h"

namespace quorv {

inline constexpr std::string_view kShowSecretsFlag = "--senha";
// What stands in for a secret that is set; an empty one stays empty.
inline constexpr std::string_view kHiddenSecret = "(oculta)";

Account hide_secrets(Account account);

}  // namespace quorv

// The version of quorvd and quorvctl, set by the build from the project's
// version: shown by --version, in the start-up log line and in `status`.
#pragma once

#include <string_view>

namespace quorv {

inline constexpr std::string_view kVersion = QUORV_VERSION;

}  // namespace quorv

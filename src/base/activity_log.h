// The activity log: one line per event in quorvd.log, stamped with the local
// time (milliseconds, ISO-8601 with the offset) and a level, e.g.
//   2026-12-14T10:25:12.345+01:00 INFO login conta=JOE slot=0 cliente=5 resultado=ok
// Lines are queued to the console's writer thread, never written by the
// caller, so logging under the state lock costs no disk wait. Control
// characters in a line (a name sent by a peer may hold any byte) become '?',
// so one event is always one line. Never log a password, token or relog key.
// Thread safe.
#pragma once

#include <string_view>

#include <fmt/format.h>

#include "base/console.h"

namespace quorv {

enum class LogLevel { kInfo, kWarn, kError };

inline constexpr std::string_view kLogFileName = "quorvd.log";

void log_line(LogLevel level, std::string_view text);

// The stamped line as it goes into the file (without its line feed).
std::string stamped_log_line(LogLevel level, std::string_view text);

template <typename... Args>
void log_info(fmt::format_string<Args...> f, Args&&... args) {
  log_line(LogLevel::kInfo, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void log_warn(fmt::format_string<Args...> f, Args&&... args) {
  log_line(LogLevel::kWarn, fmt::format(f, std::forward<Args>(args)...));
}

// A warning on standard error that is also kept in the log, word for word.
inline void warn_line(std::string_view line) {
  console_err(line);
  log_line(LogLevel::kWarn, line);
}
template <typename... Args>
void warn(fmt::format_string<Args...> f, Args&&... args) {
  warn_line(fmt::format(f, std::forward<Args>(args)...));
}

// A standard-output line that is also kept in the log as a warning.
template <typename... Args>
void warn_out(fmt::format_string<Args...> f, Args&&... args) {
  const std::string line = fmt::format(f, std::forward<Args>(args)...);
  console_out(line);
  log_line(LogLevel::kWarn, line);
}

}  // namespace quorv

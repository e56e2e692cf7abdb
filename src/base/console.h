// Console lines. Each call writes one whole line (a line feed is added) to
// its stream at once; lines from different threads never interleave, and a
// stream that cannot be written never stops or blocks the caller.
// Thread safe.
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace quorv {

void console_out(std::string_view line);  // standard output
void console_err(std::string_view line);  // standard error

// Waits, at most about a second, until the lines queued so far are written
// or dropped. Runs by itself when the process exits.
void console_flush();

template <typename... Args>
void say_out(fmt::format_string<Args...> f, Args&&... args) {
  console_out(fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void say_err(fmt::format_string<Args...> f, Args&&... args) {
  console_err(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace quorv

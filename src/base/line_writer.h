// The writer threads behind the console and the activity log, one for each.
// Callers only queue whole lines; the threads write them, so a stream or a
// disk that stalls never blocks a session holding the state lock, and a
// console nobody reads never costs the log a line. Lines of one channel keep
// their order and never interleave. Thread safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorv {

enum class LineTarget { kOut, kErr, kLog };

// Queues the line (a line feed is added). Past the queue's bound the line is
// dropped: a stuck stream costs lines, never a blocked caller. Lines for the
// log are dropped while no log is open.
void post_line(LineTarget target, std::string_view line);

// Opens (creating it, 0640 before the umask) the log file that kLog lines are
// appended to. Main thread, once, at start-up. When the file cannot be
// opened the log stays closed and its lines are dropped.
Result<void> open_log_file(const std::filesystem::path& path);

// Asks the writer to close the log file and open it again under its name, in
// line order: lines queued before the call go to the old file. Lets logrotate
// move the file away. Thread safe and async-signal-unsafe.
void reopen_log_file();

// Waits, at most about a second, until the lines queued so far are written
// or dropped. Runs by itself when the process exits.
void flush_lines();

// Console lines dropped (their queue full: standard output or error not read)
// since the last call.
std::uint64_t take_dropped_console_lines();

}  // namespace quorv

// The activity log: one line per event in quorvd.log, stamped with the local
// time (milliseconds, ISO-8601 with the offset) and a level, e.g.
//   2026-12-14T10:25:12.345+01:00 INFO login conta=JOE slot=0 cliente=5 resultado=ok
// Lines are queued to the console's writer thread, never written by the
// caller, so logging under the state lock costs no disk wait. Control
// characters in a line (a name sent by a peer may hold any byte) become '?',
// so one event is always one line. Never log a password, token or relog key.
// Thread safe.
#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "base/console.h"
#include "base/warning_kind.h"

namespace quorv {

enum class LogLevel { kInfo, kWarn, kError };

inline constexpr std::string_view kLogFileName = "quorvd.log";

// An INFO line.
void log_line(std::string_view text);
// A WARN line, counted under its kind (base/warning_kind.h) as `occurrences`
// warnings: more than one where the caller reports repeats it has counted
// (frames with bad checksums), none where those were counted already.
void log_warning(WarningKind kind, std::string_view text, std::uint64_t occurrences = 1);
// An ERROR line, counted under its kind: a start-up that fails.
void log_error(WarningKind kind, std::string_view text);

// An operator's console command that was refused (a typo, an account that
// does not exist, writes held): a warning in the log and in the warning
// counts like any other, but kept off the panel's list of latest warnings,
// which is for what the server itself ran into; whoever typed the command
// was told at once.
void log_refused_command(std::string_view text);

// The stamped line as it goes into the file (without its line feed).
std::string stamped_log_line(LogLevel level, std::string_view text);

template <typename... Args>
void log_info(fmt::format_string<Args...> f, Args&&... args) {
  log_line(fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void log_warn(WarningKind kind, fmt::format_string<Args...> f, Args&&... args) {
  log_warning(kind, fmt::format(f, std::forward<Args>(args)...));
}

// Warnings that may repeat many times a second go through log_folded, not
// log_warn: repeats of one kind about one subject are folded into a count
// (rule and wording in base/warning_folder.h): the first line at once, then
// at most one line a minute with the count. Only the log is folded; a caller
// with a console line writes that itself, every time (operators grep the
// console, and the service manager's journal limits its own rate).
//
//   console_err(line);                          // as before
//   log_folded(WarningKind::kDisk, "gravação", name, fmt::format("gravação conta={} resultado=falhou", name));
//
// `fold` is a short fixed name of what went wrong, `subject` what it is
// about (an account name, a file, "<address> slot <n>"); `line` is the log
// line, an event with its fields like any other. Every occurrence counts
// under `kind`, folded or not. Thread safe.
void log_folded(WarningKind kind, std::string_view fold, std::string_view subject, std::string_view line);

// Once a second, from the housekeeping thread: the folded counts that have
// come due, and the console lines dropped because standard output or error
// was not being read (`console linhas_descartadas=N`, at most once a minute).
// With `stopping`, every count left, due or not. Thread safe.
void log_periodic_reports(bool stopping = false);

// A warning on standard error that is also kept in the log, word for word.
inline void warn_line(WarningKind kind, std::string_view line) {
  console_err(line);
  log_warning(kind, line);
}
template <typename... Args>
void warn(WarningKind kind, fmt::format_string<Args...> f, Args&&... args) {
  warn_line(kind, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace quorv

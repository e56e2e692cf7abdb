/*
 * Turns events into stamped lines and posts them to the shared line writer. Warnings and errors
 * are counted under their kind first, then go through write_line, which also notes them for the
 * list of latest warnings. Repeats pass through a shared WarningFolder, which decides whether a
 * line is written now or only added to a count that log_periodic_reports writes later.
 */
#include "base/activity_log.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>

#include "base/line_writer.h"
#include "base/metrics.h"
#include "base/report_throttle.h"
#include "base/text.h"
#include "base/warning_folder.h"

namespace quorv {
namespace {

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kWarn:
      return "WARN";
    case LogLevel::kError:
      return "ERROR";
  }
  // Reached only by a value outside the enum.
  return "INFO";
}

// 2026-12-14T10:25:12.345+01:00: local time, so it matches what operators
// read on the machine's clock, with the offset so it stays unambiguous
// across a change of summer time.
std::string local_stamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  // Without a local time the line still goes out, under a zero stamp with no offset.
  if (localtime_r(&seconds, &local) == nullptr) return "0000-00-00T00:00:00.000";
  char date[32] = {};
  char zone[8] = {};
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);  // +0100
  const std::string_view z(zone);
  // Puts the colon into the offset: "+0100" splits into "+01" and "00". Milliseconds are padded,
  // so 45 becomes "045".
  return fmt::format("{}.{:03}{}:{}", date, millis, z.substr(0, 3), z.substr(3));
}

}  // namespace

std::string stamped_log_line(LogLevel level, std::string_view text) {
  return fmt::format("{} {} {}", local_stamp(), level_name(level), shown_text(text));
}

namespace {

void write_line(LogLevel level, std::string_view text, bool listed) {
  // Gets the raw text, without stamp or level; `listed` is handed on so that refused commands stay
  // off the list.
  if (level != LogLevel::kInfo) note_warning(text, listed);
  post_line(LineTarget::kLog, stamped_log_line(level, text));
}

}  // namespace

void log_line(std::string_view text) { write_line(LogLevel::kInfo, text, true); }

void log_warning(WarningKind kind, std::string_view text, std::uint64_t occurrences) {
  count_warnings(kind, occurrences);
  write_line(LogLevel::kWarn, text, true);
}

void log_error(WarningKind kind, std::string_view text) {
  count_warnings(kind);
  write_line(LogLevel::kError, text, true);
}

void log_refused_command(std::string_view text) {
  count_warnings(WarningKind::kConsole);
  write_line(LogLevel::kWarn, text, false);
}

namespace {

// Never destroyed: sessions may still log while the process exits.
WarningFolder& folder() {
  static WarningFolder* instance = new WarningFolder;
  return *instance;
}

}  // namespace

void log_folded(WarningKind kind, std::string_view fold, std::string_view subject, std::string_view line) {
  count_warnings(kind);
  // Counted above whether or not the folder gives back a line, so folding never lowers the warning
  // counts.
  if (const auto written = folder().note(fold, subject, line, WarningFolder::Clock::now())) {
    write_line(LogLevel::kWarn, *written, true);
  }
}

void log_periodic_reports(bool stopping) {
  static std::mutex mutex;
  static ReportThrottle console_drops{WarningFolder::kPeriod};
  const auto now = WarningFolder::Clock::now();
  // Guards the throttle, which is shared by all callers.
  std::lock_guard guard(mutex);
  const std::uint64_t dropped = take_dropped_console_lines();
  // When stopping, what the throttle still holds is added to the new drops and reported without
  // waiting for the period. The result may be zero, which the next test keeps out of the log.
  const auto due = stopping ? std::optional(console_drops.pending() + dropped) : console_drops.note(dropped, now);
  if (due && *due > 0) {
    // The drops were not counted as warnings before, so their number is passed as the occurrences.
    log_warning(WarningKind::kConsoleOutput,
                fmt::format("console linhas_descartadas={} (saída padrão ou de erro sem leitor)", *due), *due);
  }
  // Counted as they were raised; these are only the counts of repeats.
  for (const std::string& line : folder().due(now, stopping)) write_line(LogLevel::kWarn, line, true);
}

}  // namespace quorv

/*
 * Decides which occurrences of a warning become a log line and which are only counted. note takes
 * each occurrence as it comes, while due has to be called from time to time to bring out the
 * counts of warnings that fell silent. Both work on one map under one mutex, with a throttle per
 * entry.
 */
#include "base/warning_folder.h"

#include <fmt/format.h>

namespace quorv {

std::string WarningFolder::counted(const std::string& line, std::uint64_t count) {
  if (count <= 1) return line;
  return fmt::format("{} — repetido {} vezes desde a linha anterior", line, count);
}

std::optional<std::string> WarningFolder::note(std::string_view kind, std::string_view subject, std::string_view line,
                                               Clock::time_point now) {
  std::lock_guard guard(mutex_);
  auto found = warnings_.find(std::pair<std::string, std::string>(kind, subject));
  if (found == warnings_.end()) {
    // Only subjects not yet in the map go to "*"; known ones keep their own entry. Each kind has
    // its own "*", so the map can grow slightly past kMaxSubjects.
    const std::string_view kept = warnings_.size() < kMaxSubjects ? subject : std::string_view("*");
    found = warnings_.try_emplace({std::string(kind), std::string(kept)}, Warning{ReportThrottle(period_), {}, now}).first;
  }
  Warning& warning = found->second;
  warning.latest = line;
  const std::optional<std::uint64_t> count = warning.throttle.note(1, now);
  if (!count) return std::nullopt;
  warning.lastWritten = now;
  return counted(warning.latest, *count);
}

std::vector<std::string> WarningFolder::due(Clock::time_point now, bool everything) {
  std::lock_guard guard(mutex_);
  std::vector<std::string> lines;
  for (auto it = warnings_.begin(); it != warnings_.end();) {
    Warning& warning = it->second;
    if (everything) {
      if (warning.throttle.pending() > 0) lines.push_back(counted(warning.latest, warning.throttle.pending()));
      it = warnings_.erase(it);
      continue;
    }
    // Adds no occurrence, only asks whether a pending count is due.
    if (const auto count = warning.throttle.note(0, now)) {
      lines.push_back(counted(warning.latest, *count));
      warning.lastWritten = now;
    }
    // A line written just above restarts the wait: written at 12:05 with a one-minute period, the
    // entry is erased at 12:06 at the earliest.
    const bool quiet = warning.throttle.pending() == 0 && now - warning.lastWritten >= period_;
    it = quiet ? warnings_.erase(it) : std::next(it);
  }
  return lines;
}

}  // namespace quorv

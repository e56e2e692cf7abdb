// Folding repeats of a warning, so one fault that happens every frame or
// every second (a disk that refuses every save, a game server that sends the
// same bad save per frame) costs the log a line a minute, not thousands.
//
// A warning is known by its kind (what went wrong: "savemob3", "gravação")
// and its subject (what it is about: an account, a file, a game server's
// address and slot); the same kind about another subject is another warning.
// For each, the first line goes out at once; repeats within the period are
// only counted, and the count goes out with the first repeat after the period
// or, when the repeats have stopped, from `due` once the period is over:
//
//   <the latest line> — repetido N vezes desde a linha anterior
//
// Servers use it through log_folded (base/activity_log.h); this class is the
// rule itself, with the clock passed in. Thread safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/report_throttle.h"

namespace quorv {

class WarningFolder {
 public:
  using Clock = ReportThrottle::Clock;

  static constexpr Clock::duration kPeriod = std::chrono::minutes(1);
  // Subjects kept at once. Past it, new subjects of a kind share one entry
  // (subject "*"), so a flood over many accounts is still folded and memory
  // stays bounded.
  static constexpr std::size_t kMaxSubjects = 4096;

  explicit WarningFolder(Clock::duration period = kPeriod) : period_(period) {}

  // The line to write now for this occurrence, or nothing while it is being
  // counted.
  std::optional<std::string> note(std::string_view kind, std::string_view subject, std::string_view line,
                                  Clock::time_point now);

  // The count lines of warnings that stopped repeating and whose period is
  // over. Forgets warnings with nothing written for a whole period. With
  // `everything` (at a stop), every count left, and then forgets them all.
  std::vector<std::string> due(Clock::time_point now, bool everything = false);

 private:
  struct Warning {
    ReportThrottle throttle;
    std::string latest;
    Clock::time_point lastWritten;
  };

  static std::string counted(const std::string& line, std::uint64_t count);

  const Clock::duration period_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Warning, std::less<>> warnings_;
};

}  // namespace quorv

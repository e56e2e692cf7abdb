// Reporting a failure that may repeat many times a second without flooding
// the log: the first one at once, then at most one report a period, carrying
// how many happened since the last report. Not thread safe: one owner.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorv {

class ReportThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReportThrottle(Clock::duration period) : period_(period) {}

  // Notes `count` more failures at `now` (none is fine). The number to report
  // when a report is due, else nothing.
  std::optional<std::uint64_t> note(std::uint64_t count, Clock::time_point now) {
    pending_ += count;
    if (pending_ == 0 || (last_ && now - *last_ < period_)) return std::nullopt;
    last_ = now;
    const std::uint64_t due = pending_;
    pending_ = 0;
    return due;
  }

  // Failures noted but not yet reported.
  std::uint64_t pending() const { return pending_; }

 private:
  Clock::duration period_;
  std::optional<Clock::time_point> last_;
  std::uint64_t pending_ = 0;
};

}  // namespace quorv

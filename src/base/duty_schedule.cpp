/*
 * Stamps the duties with a start time, then lets a caller poll for those due, marking them as run
 * before it runs them.
 */
#include "base/duty_schedule.h"

#include <utility>

namespace quorv {

void DutySchedule::begin(std::vector<Entry> duties, Clock::time_point start) {
  for (Entry& duty : duties) duty = {duty.name, duty.period, start, 0};
  MutexLock hold(mutex_);
  entries_ = std::move(duties);
}

std::vector<std::size_t> DutySchedule::take_due(Clock::time_point now) {
  std::vector<std::size_t> due;
  MutexLock hold(mutex_);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& duty = entries_[i];
    if (now - duty.lastRun < duty.period) continue;
    // Missed periods are not made up: a 60 s duty polled at 150 s runs once, next due at 210 s.
    duty.lastRun = now;
    ++duty.runs;
    due.push_back(i);
  }
  return due;
}

std::vector<DutySchedule::Entry> DutySchedule::entries() const {
  MutexLock hold(mutex_);
  return entries_;
}

}  // namespace quorv

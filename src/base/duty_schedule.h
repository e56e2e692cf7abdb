// When each periodic duty of the housekeeping thread comes due: every duty
// has its own period and runs once that much time has passed on the steady
// clock since it last ran (or since the schedule began), so a wall clock set
// back or forward neither skips a duty nor runs it twice.
//
// Thread safe: the housekeeping thread asks what is due without the state
// lock (it reads the import folders before taking it), and the admin
// console reads the entries for `status` while holding the state lock. The
// schedule's own mutex is only held inside its functions, after the state
// lock, never before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace quorv {

class DutySchedule {
 public:
  using Clock = std::chrono::steady_clock;

  struct Entry {
    std::string_view name;
    std::chrono::seconds period;
    Clock::time_point lastRun{};  // or when the schedule began, while runs is 0
    std::uint64_t runs = 0;
  };

  // The duties, in the order they run; each first comes due one period after
  // `start`. Replaces the duties of an earlier start.
  void begin(std::vector<Entry> duties, Clock::time_point start);

  // The positions of the duties due at `now`, in order; from here on they
  // count as run at `now`.
  std::vector<std::size_t> take_due(Clock::time_point now);

  // A copy of every duty's entry, for the operators.
  std::vector<Entry> entries() const;

 private:
  mutable Mutex mutex_;
  std::vector<Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace quorv

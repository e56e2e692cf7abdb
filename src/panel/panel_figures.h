// The figures the operators' panel shows, copied out of the server state so
// the page and the metrics are built without any lock held, and the ring of
// one sample a minute behind the page's charts.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/metrics.h"
#include "world/world.h"

namespace quorv {

struct SlotFigures {
  int slot = 0;
  std::string peer;
  std::uint32_t players = 0;
  std::time_t since = 0;
  bool open = false;  // false while the session starts or ends
};

struct PanelFigures {
  std::time_t now = 0;
  std::string version;
  std::uint32_t port = 0;
  std::int32_t serverIndex = -1;
  std::vector<SlotFigures> slots;  // the slots in use, in order
  std::uint32_t playersOnline = 0;
  std::uint64_t savesDurable = 0;
  std::uint64_t journalFlushes = 0;
  std::uint64_t checkpoints = 0;
  std::uint64_t journalBytes = 0;
  std::uint64_t recoveredRecords = 0;
  std::uint64_t owedRecords = 0;  // journaled changes their files do not have yet
  bool writesHeld = false;
  bool loginLockOn = false;  // BloqueioLogin= is set
  HeldLogins heldLogins;     // the first kListedHeldLogins by name
};

// Takes the state lock for the copy of the slot table and of the accounts
// the login lock holds only. Thread safe.
PanelFigures copy_figures(World& world);

struct MinuteSample {
  std::time_t at = 0;
  std::uint32_t players = 0;
  std::uint64_t savesDurable = 0;  // running total
};

// The last 24 hours, one sample a minute, and the login counts as they
// stood up to an hour ago. Thread safe.
class MinuteHistory {
 public:
  static constexpr std::size_t kSamples = 24 * 60;

  void record(const MinuteSample& sample, std::vector<CounterFamily<1>::Row> logins);
  std::vector<MinuteSample> samples() const;
  // Logins by result since the oldest sample of the last hour (since start-up
  // when the server is younger than that).
  std::vector<CounterFamily<1>::Row> logins_in_last_hour(const std::vector<CounterFamily<1>::Row>& now) const;

 private:
  mutable std::mutex mutex_;
  std::deque<MinuteSample> samples_;
  std::deque<std::vector<CounterFamily<1>::Row>> logins_;  // the last 61 minutes
};

}  // namespace quorv

/*
 * Gathers the panel's numbers into plain copies and keeps the history behind its charts. Slot and
 * login-lock data are copied under the state lock, while the save counters are loaded one by one
 * without it, so they may be a moment apart. The history has its own mutex and hands out copies,
 * so a page can be built while new samples arrive.
 */
#include "panel/panel_figures.h"

namespace quorv {
namespace {

// The snapshot of an hour ago and every one since.
constexpr std::size_t kHourOfLogins = 61;

}  // namespace

PanelFigures copy_figures(World& world) {
  PanelFigures figures;
  figures.now = std::time(nullptr);
  figures.version = world.settings.version;
  figures.port = world.settings.port;
  figures.serverIndex = world.settings.serverIndex;
  {
    MutexLock guard(world.lock);
    for (int slot = 0; slot < kServerSlots; ++slot) {
      const auto row = static_cast<std::size_t>(slot);
      if (world.serverSlots[row].inUse == 0) continue;
      figures.slots.push_back({slot, world.slotPeers[row], world.online.user_count(slot), world.slotSince[row],
                               world.serverSlots[row].is_open()});
    }
    figures.loginLockOn = world.loginThrottle.rule().enabled();
    figures.heldLogins = world.loginThrottle.held(figures.now, kListedHeldLogins);
  }
  // Summed from the copied rows, so the total matches them even if players come or go meanwhile.
  for (const SlotFigures& slot : figures.slots) figures.playersOnline += slot.players;
  const SaveCounters& saves = world.durability.counters();
  figures.savesDurable = saves.savesDurable.load();
  figures.journalFlushes = saves.batches.load();
  figures.checkpoints = saves.checkpoints.load();
  figures.journalBytes = saves.journalBytes.load();
  figures.recoveredRecords = saves.recoveredRecords.load();
  figures.owedRecords = saves.owedRecords.load();
  figures.writesHeld = saves.writesHeld.load();
  return figures;
}

void MinuteHistory::record(const MinuteSample& sample, std::vector<CounterFamily<1>::Row> logins) {
  std::lock_guard guard(mutex_);
  samples_.push_back(sample);
  if (samples_.size() > kSamples) samples_.pop_front();
  logins_.push_back(std::move(logins));
  // 61 snapshots a minute apart span 60 minutes, which makes the front one the baseline of an hour
  // ago.
  if (logins_.size() > kHourOfLogins) logins_.pop_front();
}

std::vector<MinuteSample> MinuteHistory::samples() const {
  std::lock_guard guard(mutex_);
  return {samples_.begin(), samples_.end()};
}

std::vector<CounterFamily<1>::Row> MinuteHistory::logins_in_last_hour(
    const std::vector<CounterFamily<1>::Row>& now) const {
  std::vector<CounterFamily<1>::Row> since = now;
  std::lock_guard guard(mutex_);
  // With no snapshot yet, the running totals are themselves the answer.
  if (logins_.empty()) return since;
  for (CounterFamily<1>::Row& row : since) {
    // 40 logins in the oldest snapshot and 55 now leave 15. A result missing from that snapshot
    // keeps its full count.
    for (const CounterFamily<1>::Row& before : logins_.front()) {
      if (before.labels == row.labels) row.value -= before.value;
    }
  }
  std::erase_if(since, [](const CounterFamily<1>::Row& row) { return row.value == 0; });
  return since;
}

}  // namespace quorv

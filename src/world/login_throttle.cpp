/*
 * Keeps recent failure times and the end of a lock for each account name in one table.
 * count_failure fills it, while locked and held compare the lock's end with the given time, so a
 * lock runs out without being removed.
 */
#include "world/login_throttle.h"

#include <algorithm>

namespace quorv {
namespace {

// Pruning walks the whole table, so it waits until the table has grown.
constexpr std::size_t kPruneAbove = 4096;

}  // namespace

bool LoginThrottle::locked(std::string_view name, std::time_t now) const {
  if (!rule_.enabled()) return false;
  const auto found = accounts_.find(std::string(name));
  return found != accounts_.end() && now < found->second.lockedUntil;
}

bool LoginThrottle::count_failure(const std::string& name, std::time_t now) {
  if (!rule_.enabled()) return false;
  if (accounts_.size() > kPruneAbove) prune(now);
  Attempts& attempts = accounts_[name];
  // With a window of 60 and now at 1000, a failure at 940 is dropped and one at 941 still counts.
  std::erase_if(attempts.failures, [&](std::time_t at) { return at <= now - rule_.windowSeconds; });
  attempts.failures.push_back(now);
  if (attempts.failures.size() < rule_.failures) return false;
  // Counting starts afresh after the lock; old failures cannot bring on the next one.
  attempts.failures.clear();
  attempts.lockedUntil = now + rule_.lockSeconds;
  return true;
}

bool LoginThrottle::unlock(const std::string& name, std::time_t now) {
  const auto found = accounts_.find(name);
  if (found == accounts_.end()) return false;
  // Read before the erase, which invalidates the iterator.
  const bool was_locked = now < found->second.lockedUntil;
  accounts_.erase(found);
  return was_locked;
}

HeldLogins LoginThrottle::held(std::time_t now, std::size_t limit) const {
  // Pointers avoid copying every name; they hold because nothing here changes the table.
  std::vector<const std::pair<const std::string, Attempts>*> locked;
  for (const auto& entry : accounts_) {
    if (now < entry.second.lockedUntil) locked.push_back(&entry);
  }
  const auto shown = locked.begin() + static_cast<std::ptrdiff_t>(std::min(limit, locked.size()));
  // Orders only the part that is listed; the count still covers every lock.
  std::partial_sort(locked.begin(), shown, locked.end(), [](auto* a, auto* b) { return a->first < b->first; });
  HeldLogins held{locked.size(), {}};
  for (auto it = locked.begin(); it != shown; ++it) held.first.push_back({(*it)->first, (*it)->second.lockedUntil});
  return held;
}

void LoginThrottle::prune(std::time_t now) {
  std::erase_if(accounts_, [&](const auto& entry) {
    const Attempts& attempts = entry.second;
    const bool recent = !attempts.failures.empty() && attempts.failures.back() > now - rule_.windowSeconds;
    return now >= attempts.lockedUntil && !recent;
  });
}

}  // namespace quorv

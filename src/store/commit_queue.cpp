/*
 * Hands changes from requests to the journal writer and tells waiters how far the disk has got. A
 * submitted change takes two routes: through the open group and closed_ to the writer's take, and
 * into pending_, where readers find it until forget_written drops it. The routes end separately,
 * so a change can be durable and still pending. One mutex guards both, and waiters recheck their
 * condition after each wake.
 */
#include "store/commit_queue.h"

#include <algorithm>
#include <iterator>

namespace quorv {

std::uint64_t CommitQueue::submit(PendingChange change) {
  MutexLock lock(mutex_);
  const std::uint64_t number = submitted_.load() + 1;
  submitted_.store(number);
  const NumberedChange numbered{number, std::make_shared<const PendingChange>(std::move(change))};
  // A second change of a key replaces the first here, but both stay in the group: after 5 and 6
  // for one key, readers see 6 and the writer still gets 5, then 6.
  pending_.insert_or_assign(change_key(numbered.change->item), numbered);
  openGroup_.push_back(numbered);
  return number;
}

void CommitQueue::close_group() {
  MutexLock lock(mutex_);
  if (openGroup_.empty()) return;
  closed_.push_back(std::exchange(openGroup_, {}));
  work_.signal();
}

void CommitQueue::wait_durable(std::uint64_t number) {
  MutexLock lock(mutex_);
  while (durableNumber_ < number) durable_.wait();
}

bool CommitQueue::wait_durable_until(std::uint64_t number, std::chrono::steady_clock::time_point deadline) {
  MutexLock lock(mutex_);
  while (durableNumber_ < number) {
    // The number may have been published while this thread was getting the lock back, so a timeout
    // still checks it once more.
    if (!durable_.wait_until(deadline)) return durableNumber_ >= number;
  }
  return true;
}

std::uint64_t CommitQueue::durable_up_to() const {
  MutexLock lock(mutex_);
  return durableNumber_;
}

std::optional<NumberedChange> CommitQueue::pending(const ChangeKey& key) const {
  MutexLock lock(mutex_);
  const auto found = pending_.find(key);
  if (found == pending_.end()) return std::nullopt;
  return found->second;
}

CommitQueue::Snapshot CommitQueue::pending_snapshot() const {
  MutexLock lock(mutex_);
  std::vector<const NumberedChange*> ordered;
  for (const auto& [key, change] : pending_) ordered.push_back(&change);
  // Recovered changes all carry 0: they come before numbered ones, and the stable sort keeps them
  // in key order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const NumberedChange* a, const NumberedChange* b) { return a->number < b->number; });
  Snapshot snapshot{submitted_.load(), {}};
  for (const NumberedChange* change : ordered) snapshot.changes.push_back(change->change);
  return snapshot;
}

void CommitQueue::add_recovered(const ChangeKey& key, std::shared_ptr<const PendingChange> change) {
  MutexLock lock(mutex_);
  pending_.insert_or_assign(key, NumberedChange{0, std::move(change)});
}

void CommitQueue::forget_written(const std::vector<std::pair<ChangeKey, std::uint64_t>>& written) {
  MutexLock lock(mutex_);
  for (const auto& [key, number] : written) {
    // If 5 was written while 7 arrived for the same key, the numbers differ and 7 stays pending.
    if (const auto found = pending_.find(key); found != pending_.end() && found->second.number == number) {
      pending_.erase(found);
    }
  }
}

CommitQueue::Taken CommitQueue::take(std::chrono::milliseconds retry_pause) {
  MutexLock lock(mutex_);
  // While held, the next try comes a pause later, however many groups wait.
  const auto deadline = std::chrono::steady_clock::now() + retry_pause;
  while (!stopping_ && (heldReason_ || closed_.empty())) {
    if (!work_.wait_until(deadline)) break;
  }
  // Groups may be empty after a timeout. They now belong to the caller, which must put back what
  // it fails to journal.
  return Taken{std::exchange(closed_, {}), stopping_, heldReason_.has_value()};
}

void CommitQueue::put_back(std::vector<ChangeGroup> groups) {
  MutexLock lock(mutex_);
  groups.insert(groups.end(), std::make_move_iterator(closed_.begin()), std::make_move_iterator(closed_.end()));
  closed_ = std::move(groups);
}

void CommitQueue::publish_durable(std::uint64_t number) {
  MutexLock lock(mutex_);
  // The durable number never goes down; a repeated or older one wakes nobody.
  if (number <= durableNumber_) return;
  durableNumber_ = number;
  durable_.signal_all();
}

bool CommitQueue::hold(const std::string& reason) {
  MutexLock lock(mutex_);
  const bool first = !heldReason_;
  heldReason_ = reason;
  return first;
}

bool CommitQueue::release() {
  MutexLock lock(mutex_);
  return std::exchange(heldReason_, std::nullopt).has_value();
}

std::optional<std::string> CommitQueue::held_reason() const {
  MutexLock lock(mutex_);
  return heldReason_;
}

bool CommitQueue::has_closed() const {
  MutexLock lock(mutex_);
  return !closed_.empty();
}

bool CommitQueue::drained() const {
  MutexLock lock(mutex_);
  return openGroup_.empty() && closed_.empty();
}

void CommitQueue::stop() {
  MutexLock lock(mutex_);
  stopping_ = true;
  work_.signal_all();
}

void CommitQueue::writer_done() {
  MutexLock lock(mutex_);
  writerDone_ = true;
}

bool CommitQueue::is_writer_done() const {
  MutexLock lock(mutex_);
  return writerDone_;
}

}  // namespace quorv

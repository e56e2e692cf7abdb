// Where requests hand their changes over, and learn when they are durable.
//
// A request's changes are numbered as they are handed over (submit, under
// the state lock; nothing here waits for the disk) and closed into one group
// (close_group). The writer takes every closed group waiting, journals them
// with one flush, and publishes the newest number now durable; replies wait
// for the numbers their request needs (wait_durable) outside the state lock.
// Until a change is in its file, every reader finds it here (pending), so a
// load always sees the newest save of an account and the newest state of a
// file.
//
// While the journal cannot reach the disk the queue is held: nothing more
// becomes durable, and the operator is shown why.
//
// Thread safe. Its lock is the innermost of the store's: taken after the
// state lock, the checkpointer's and the journal file's, and never held
// across a disk operation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "store/journal_format.h"

namespace quorv {

// A change handed to the writer. An account's save is kept as its image
// alone, decoded again by a load: a burst of saves (an import pass of
// thousands of accounts) holds one copy of each, not two.
struct PendingChange {
  JournalItem item;
};

// A change with the number it was handed over under; 0 for one replayed
// from the journal at start-up.
struct NumberedChange {
  std::uint64_t number = 0;
  std::shared_ptr<const PendingChange> change;
};

using ChangeGroup = std::vector<NumberedChange>;  // one request's changes, in order

class CommitQueue {
 public:
  // Adds the change to the open group; it is journaled once the group is
  // closed. The number is durable once wait_durable(number) returns.
  std::uint64_t submit(PendingChange change) EXCLUDES(mutex_);
  void close_group() EXCLUDES(mutex_);
  std::uint64_t last_submitted() const { return submitted_.load(); }
  void wait_durable(std::uint64_t number) EXCLUDES(mutex_);
  // False when the deadline passed first.
  bool wait_durable_until(std::uint64_t number, std::chrono::steady_clock::time_point deadline) EXCLUDES(mutex_);
  std::uint64_t durable_up_to() const EXCLUDES(mutex_);

  // The newest change of the key not yet in its file.
  std::optional<NumberedChange> pending(const ChangeKey& key) const EXCLUDES(mutex_);
  // Every change not yet in its file, oldest first, and the number of the
  // last change handed over.
  struct Snapshot {
    std::uint64_t upTo = 0;
    std::vector<std::shared_ptr<const PendingChange>> changes;
  };
  Snapshot pending_snapshot() const EXCLUDES(mutex_);
  // A change replayed from the journal at start-up, before anyone reads.
  void add_recovered(const ChangeKey& key, std::shared_ptr<const PendingChange> change) EXCLUDES(mutex_);
  // These changes are in their files: readers find them there from now on
  // (a newer change of the same key stays).
  void forget_written(const std::vector<std::pair<ChangeKey, std::uint64_t>>& written) EXCLUDES(mutex_);

  // The writer's side. `take` waits for closed groups, the stop, or (while
  // held) the pause before the next try, and hands over every closed group.
  struct Taken {
    std::vector<ChangeGroup> groups;
    bool stopping = false;
    bool held = false;
  };
  Taken take(std::chrono::milliseconds retry_pause) EXCLUDES(mutex_);
  // Groups that could not be journaled go back in front of any newer ones.
  void put_back(std::vector<ChangeGroup> groups) EXCLUDES(mutex_);
  void publish_durable(std::uint64_t number) EXCLUDES(mutex_);
  // True when this holds the queue for the first time since it last ran.
  bool hold(const std::string& reason) EXCLUDES(mutex_);
  // True when it was held.
  bool release() EXCLUDES(mutex_);
  // Why changes are not becoming durable, or nothing.
  std::optional<std::string> held_reason() const EXCLUDES(mutex_);
  // Closed groups wait to be journaled.
  bool has_closed() const EXCLUDES(mutex_);
  // Nothing open, closed or put back: everything handed over is journaled.
  bool drained() const EXCLUDES(mutex_);
  // Wakes the writer for its last round; `take` reports stopping from now on.
  void stop() EXCLUDES(mutex_);
  // The writer has journaled its last group.
  void writer_done() EXCLUDES(mutex_);
  bool is_writer_done() const EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  CondVar work_{mutex_};     // a group closed, or the stop
  CondVar durable_{mutex_};  // durableNumber_ grew
  ChangeGroup openGroup_ GUARDED_BY(mutex_);
  std::vector<ChangeGroup> closed_ GUARDED_BY(mutex_);        // not yet journaled
  std::map<ChangeKey, NumberedChange> pending_ GUARDED_BY(mutex_);  // newest per key, until in its file
  std::atomic<std::uint64_t> submitted_{0};  // written under mutex_, read anywhere
  std::uint64_t durableNumber_ GUARDED_BY(mutex_) = 0;
  std::optional<std::string> heldReason_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool writerDone_ GUARDED_BY(mutex_) = false;
};

}  // namespace quorv

/*
 * Keeps the journal file by two routes, a cheap append and a full rewrite, and remembers in two
 * flags which is allowed or needed next. A failed append or rewrite clears appendable_, and only a
 * successful rewrite sets it again. The owed callback runs under the journal's lock just before a
 * rewrite, so it must not call back into this object.
 */
#include "store/journal_file.h"

#include "base/atomic_file.h"
#include "base/metrics.h"
#include "store/commit_queue.h"
#include "store/save_counters.h"

namespace quorv {

JournalFile::JournalFile(FileSystem& fs, std::filesystem::path path, SaveCounters& counters, bool appendable,
                         bool holds_only_owed)
    : fs_(fs),
      path_(std::move(path)),
      counters_(counters),
      appendable_(appendable),
      holdsOnlyOwed_(holds_only_owed) {}

Result<void> JournalFile::write(const std::vector<const JournalItem*>& batch, const OwedChanges& owed,
                                const std::function<void()>& journaled) {
  MutexLock lock(mutex_);
  const auto started = std::chrono::steady_clock::now();
  bool appended = false;
  if (appendable_ && !batch.empty()) {
    appended = append(batch).is_ok();
    // A failed append turns straight to the rewrite below, within the same call, so whatever half
    // entry it left goes away with the old file.
    appendable_ = appended;
  }
  if (!appended) {
    // An empty batch also lands here, which makes the write a plain rewrite of what is owed.
    if (Result<void> rewritten = rewrite(owed(), batch); rewritten.failed()) return rewritten;
  }
  if (!batch.empty()) {
    metrics().journalFlushSeconds.observe(seconds_since(started));
    metrics().batchItems.observe(static_cast<double>(batch.size()));
  }
  // Still under the lock, so a later shrink cannot ask for the owed changes before this batch has
  // been accounted for.
  journaled();
  return Result<void>::ok();
}

bool JournalFile::shrink(const OwedChanges& owed, bool checkpoint_wrote) {
  MutexLock lock(mutex_);
  if (!checkpoint_wrote && holdsOnlyOwed_) return false;
  return rewrite(owed(), {}).is_ok();
}

bool JournalFile::holds_only_owed() const {
  MutexLock lock(mutex_);
  return holdsOnlyOwed_;
}

Result<void> JournalFile::append(const std::vector<const JournalItem*>& batch) {
  const std::string entry = journal_entry(batch);
  if (Result<void> appended = fs_.append_file(path_, entry, Flush::kYes); appended.failed()) return appended;
  counters_.journalBytes += entry.size();
  ++counters_.batches;
  holdsOnlyOwed_ = false;
  return Result<void>::ok();
}

// The header, everything still owed, then the tail: written beside the
// journal and renamed over it, so a crash leaves one or the other whole.
Result<void> JournalFile::rewrite(const std::vector<std::shared_ptr<const PendingChange>>& owed,
                                  const std::vector<const JournalItem*>& tail) {
  std::string content = journal_file_header();
  if (!owed.empty()) {
    std::vector<const JournalItem*> items;
    items.reserve(owed.size());
    for (const auto& change : owed) items.push_back(&change->item);
    content += journal_entry(items);
  }
  if (!tail.empty()) content += journal_entry(tail);
  if (Result<void> written = write_file_atomic(fs_, path_, content); written.failed()) {
    appendable_ = false;
    return written;
  }
  appendable_ = true;
  // A tail counts as appended: the next shrink then rewrites even if its checkpoint wrote nothing.
  holdsOnlyOwed_ = tail.empty();
  // Set, not added to: the old file's bytes are gone.
  counters_.journalBytes = content.size();
  if (!tail.empty()) ++counters_.batches;
  return Result<void>::ok();
}

}  // namespace quorv

// The journal on disk (store/journal_format.h): batches appended with one
// flush each, and the whole file rewritten, beside it and renamed over it,
// to hold only the changes still owed to their files.
//
// A file whose append or flush failed is never trusted with the next
// append: the next write rewrites the journal whole (what is owed, then the
// new batch) into a fresh file.
//
// Thread safe. An append together with the owed changes it adds, and a
// rewrite from the owed changes, never interleave: both run under the
// journal's lock, which is taken after the checkpointer's run lock and
// before the checkpointer's and the queue's locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/file_system.h"
#include "base/mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "store/journal_format.h"

namespace quorv {

struct SaveCounters;
struct PendingChange;

// The changes still owed to their files, oldest first; read under the
// journal's lock.
using OwedChanges = std::function<std::vector<std::shared_ptr<const PendingChange>>()>;

class JournalFile {
 public:
  // `appendable`: the journal on disk may take new entries as it is;
  // `holds_only_owed`: nothing in it is already in its file.
  JournalFile(FileSystem& fs, std::filesystem::path path, SaveCounters& counters, bool appendable,
              bool holds_only_owed);

  // Puts the batch on disk: appended as one entry with one flush, or, when
  // the journal cannot take an append, in a fresh journal after the owed
  // changes. `journaled` runs once the batch is on disk, before any other
  // write to the journal can start. A failure gives the reason.
  Result<void> write(const std::vector<const JournalItem*>& batch, const OwedChanges& owed,
                     const std::function<void()>& journaled) EXCLUDES(mutex_);

  // After a checkpoint: rewrites the journal to hold only the owed changes,
  // unless it already does and the checkpoint wrote nothing. True when it
  // was rewritten; on a failure the old journal still holds all of it.
  bool shrink(const OwedChanges& owed, bool checkpoint_wrote) EXCLUDES(mutex_);

  // Nothing appended since the journal last held only what is owed.
  bool holds_only_owed() const EXCLUDES(mutex_);

 private:
  friend class Checkpointer;  // orders its own lock after this one

  Result<void> append(const std::vector<const JournalItem*>& batch) REQUIRES(mutex_);
  Result<void> rewrite(const std::vector<std::shared_ptr<const PendingChange>>& owed,
                       const std::vector<const JournalItem*>& tail) REQUIRES(mutex_);

  FileSystem& fs_;
  const std::filesystem::path path_;
  SaveCounters& counters_;

  mutable Mutex mutex_;
  bool appendable_ GUARDED_BY(mutex_);     // whole on disk, and no write to it failed
  bool holdsOnlyOwed_ GUARDED_BY(mutex_);  // nothing appended since it was last rewritten
};

}  // namespace quorv

// The checkpointer: brings journaled changes into their files, so the
// journal can shrink to what is still owed.
//
// A checkpoint writes the newest journaled change of each file (an
// account's five files count as one) into a temporary beside it and renames
// it over it, so a reader beside the server sees the old or the new file,
// never a torn one; then it flushes those files and their folders, and no
// others. Only then are the changes forgotten and the journal rewritten to
// hold what is still owed: a change whose file cannot be written stays owed
// (and seen by every load) while the others go on, so the journal stays as
// large as what is owed, not as old as the fault.
//
// Its thread runs a checkpoint a while after the last one ended while
// anything is owed, at once when asked or when the journal has grown by
// kCheckpointBytes, and a last one when the writer has stopped. A backup
// pauses checkpoints to copy files that do not change under it.
//
// Thread safe. Lock order: run_, then the journal file's lock, then mutex_,
// then the commit queue's lock; no disk operation runs under mutex_.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_system.h"
#include "base/mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "store/commit_queue.h"
#include "store/flush_list.h"
#include "store/journal_file.h"
#include "store/save_counters.h"

namespace quorv {

// Where each kind of change is written: given by the store, which knows the
// folder layout.
class ChangeTarget {
 public:
  virtual ~ChangeTarget() = default;
  // Writes the change into its file(s) without flushing them, adding every
  // file and folder to flush to the list.
  virtual Result<void> write(const PendingChange& change, FlushList& flushes) = 0;
};

// How the writer paces itself: the pause before a held journal is tried
// again, and how long owed changes wait for a checkpoint nobody asked for.
// A simulation that drives faults at full speed shortens the first and
// lengthens the second, so that only its own requests bring checkpoints on
// and a run repeats step for step.
struct WriterPacing {
  std::chrono::milliseconds retryPause{1000};
  std::chrono::milliseconds idleCheckpoint{1000};
};

// After a batch or a checkpoint of this many changes, their copies lie
// freed all over the heap, and their pages go back to the system.
inline constexpr std::size_t kTrimAfterChanges = 256;

class Checkpointer {
 public:
  Checkpointer(FileSystem& fs, std::filesystem::path root, ChangeTarget& target, JournalFile& journal,
               CommitQueue& queue, SaveCounters& counters, WriterPacing pacing);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // A change replayed from the journal at start-up.
  void add_recovered(const ChangeKey& key, std::shared_ptr<const PendingChange> change) EXCLUDES(mutex_);
  // Journaled changes, owed to their files from now on. Called by the
  // journal file's `journaled`, under its lock.
  void add_owed(const std::vector<ChangeGroup>& groups) EXCLUDES(mutex_);
  // What a rewritten journal must hold, oldest first.
  std::vector<std::shared_ptr<const PendingChange>> owed_in_order() const EXCLUDES(mutex_);
  std::size_t owed_count() const EXCLUDES(mutex_);

  // Writes what is owed into the files now. `replaying`: at start-up, before
  // the thread runs, when an import file's applied change is settled here
  // rather than by the import thread.
  void checkpoint(bool replaying) EXCLUDES(run_, mutex_);
  void start();
  // The writer has journaled its last group: one last checkpoint, then the
  // thread ends.
  void finish() EXCLUDES(mutex_);
  // The journal has grown: a checkpoint may be due.
  void journal_grew_maybe() EXCLUDES(mutex_);
  // Asks for a checkpoint after everything journaled so far and waits for
  // it until the deadline. True when it ran and left nothing owed.
  bool checkpoint_and_wait(std::chrono::steady_clock::time_point deadline) EXCLUDES(mutex_);

  // See SaveWriter.
  void import_settled(const std::string& key, std::uint64_t number) EXCLUDES(mutex_);
  bool import_unsettled(const std::string& key, const std::string& reason) EXCLUDES(mutex_);
  bool is_settled(const std::string& key, std::uint64_t number) const EXCLUDES(mutex_);
  void pause() EXCLUDES(mutex_);
  void resume() EXCLUDES(mutex_);
  // "<file>: <reason>" for each owed change whose file cannot be written.
  std::vector<std::string> stuck() const EXCLUDES(mutex_);

 private:
  struct Written {
    std::vector<std::pair<ChangeKey, std::uint64_t>> changes;
    std::map<ChangeKey, std::string> failed;
  };
  void run() EXCLUDES(mutex_);
  bool due() const EXCLUDES(mutex_);
  bool journal_grew() const;
  Written write_owed(const std::vector<std::pair<ChangeKey, NumberedChange>>& owed,
                     const std::map<ChangeKey, std::uint64_t>& settled, bool replaying);
  void forget(const Written& written) EXCLUDES(mutex_);
  void report_stuck(const std::map<ChangeKey, std::string>& failed) EXCLUDES(mutex_);

  FileSystem& fs_;
  const std::filesystem::path root_;
  ChangeTarget& target_;
  JournalFile& journal_;
  CommitQueue& queue_;
  SaveCounters& counters_;
  const WriterPacing pacing_;

  // One checkpoint at a time: the thread's, or the writer's own for changes
  // other programs read.
  Mutex run_ ACQUIRED_BEFORE(journal_.mutex_);
  mutable Mutex mutex_ ACQUIRED_AFTER(journal_.mutex_);
  CondVar wanted_{mutex_};    // a checkpoint asked for, the journal grown, or the writer done
  CondVar finished_{mutex_};  // a checkpoint ended
  std::map<ChangeKey, NumberedChange> owed_ GUARDED_BY(mutex_);  // newest journaled per key, until in its file
  std::map<ChangeKey, std::uint64_t> settled_ GUARDED_BY(mutex_);  // import files gone, up to this number
  std::map<ChangeKey, std::string> stuck_ GUARDED_BY(mutex_);      // owed, but the file cannot be written
  std::chrono::steady_clock::time_point lastStuckReport_ GUARDED_BY(mutex_){};
  std::uint64_t asked_ GUARDED_BY(mutex_) = 0;
  std::uint64_t done_ GUARDED_BY(mutex_) = 0;
  bool lastComplete_ GUARDED_BY(mutex_) = true;
  int pauses_ GUARDED_BY(mutex_) = 0;
  bool running_ GUARDED_BY(mutex_) = false;  // a checkpoint is writing files
  bool writerDone_ GUARDED_BY(mutex_) = false;
  // The journal's size when the last checkpoint had rewritten it, and when
  // that checkpoint ended: read by the thread to pace the next.
  std::atomic<std::uint64_t> journalAfterCheckpoint_{0};
  std::atomic<std::chrono::steady_clock::rep> lastEnded_{std::chrono::steady_clock::now().time_since_epoch().count()};

  std::thread thread_;
};

}  // namespace quorv

// The journal writer: the one way a change becomes durable.
//
// Requests hand their changes over under the state lock (submit) as one
// group (close_group); nothing there waits for the disk. The writer thread
// takes every closed group waiting and appends them to the journal
// (store/journal_format.h) as one entry with one flush, and then counts
// them durable. Replies wait outside the state lock for the numbers their
// request needs (wait_durable), so groups that arrive together share one
// flush, and a group is in the journal whole or not at all.
//
// The files follow at a checkpoint, run by a thread of its own so that
// journaling goes on meanwhile: the newest journaled change of each file
// (an account's five files count as one) is written into a temporary beside
// it and renamed over it, so a reader beside the server sees the old or the
// new file, never a torn one; then those files and their folders, and no
// others, are flushed. Only then are they forgotten, and the journal is
// rewritten to hold only what is still owed: a change whose file cannot be
// written stays owed (and seen by every load) while the others go on, so
// the journal stays as large as what is owed, not as old as the fault.
// A checkpoint runs a second after the last one ended while anything is
// owed, and at once when the journal passes a few megabytes.
//
// A failure holds, never lies: when the journal cannot be appended or
// flushed, nothing more counts as durable; the writer writes everything
// owed into a fresh journal file (a file whose flush failed is never
// trusted to take the next one) and tries again every second, saying so
// once, reminding once a minute and saying when it works again.
//
// Until a change is in its file, every reader sees it here (pending), so a
// load always finds the newest save of an account and the newest state of a
// file.
//
// Thread safe. Lock order: the state lock, then checkpointRun_, then
// journalFile_, then mutex_. Neither thread takes the state lock, and
// mutex_ is never held across a disk operation, so status() and submit()
// never wait for the disk.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_system.h"
#include "base/report_throttle.h"
#include "base/result.h"
#include "records/records.h"
#include "store/journal_format.h"

namespace quorv {

// Counters for the operators' side. Each is read atomically, any time.
struct SaveCounters {
  std::atomic<std::uint64_t> savesDurable{0};
  std::atomic<std::uint64_t> batches{0};  // one journal flush each
  std::atomic<std::uint64_t> checkpoints{0};
  std::atomic<std::uint64_t> journalBytes{0};
  std::atomic<std::uint64_t> recoveredRecords{0};  // replayed at start-up
  std::atomic<std::uint64_t> owedRecords{0};       // journaled, not yet in their files
  std::atomic<bool> writesHeld{false};             // the journal cannot reach the disk
};

// A change handed to the writer. An account's save is kept as its image
// alone, decoded again by a load: a burst of saves (an import pass of
// thousands of accounts) holds one copy of each, not two.
struct PendingChange {
  JournalItem item;
};

// Where each kind of change is written, and how it is read back: given by
// the store, which knows the folder layout.
class ChangeTarget {
 public:
  virtual ~ChangeTarget() = default;
  // Writes the change into its file(s) without flushing them, adding every
  // file and folder to flush to the list.
  virtual Result<void> write(const PendingChange& change, class FlushList& flushes) = 0;
};

// Files and folders written by a checkpoint, flushed once each at its end.
class FlushList {
 public:
  explicit FlushList(std::filesystem::path root) : root_(std::move(root)) {}
  // The file's data, its folder's entry for it, and every folder above it up
  // to the root (one of them may have been made for it).
  void file(const std::filesystem::path& path);
  void folder(const std::filesystem::path& path);
  // A failure names the first path that could not be flushed.
  Result<void> flush(FileSystem& fs) const;
  bool empty() const { return files_.empty() && folders_.empty(); }

 private:
  std::filesystem::path root_;
  std::set<std::filesystem::path> files_;
  std::set<std::filesystem::path> folders_;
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

// What the operator is shown: held writes and what is owed.
struct WriterStatus {
  bool held = false;
  std::string heldReason;
  std::uint64_t owed = 0;
  std::vector<std::string> stuck;  // "<file>: <reason>", for changes that cannot be written
};

class SaveWriter {
 public:
  // `recovered`: the journal's batches, replayed into the files before the
  // thread starts; what cannot be written stays owed. `appendable`: the
  // journal on disk may take new entries as it is.
  SaveWriter(std::shared_ptr<FileSystem> fs, std::filesystem::path root, ChangeTarget& target,
             SaveCounters& counters, std::vector<JournalBatch> recovered, bool appendable,
             WriterPacing pacing = {});
  // Stops the thread after a last attempt to make everything durable.
  ~SaveWriter();
  SaveWriter(const SaveWriter&) = delete;
  SaveWriter& operator=(const SaveWriter&) = delete;

  // Adds the change to the open group; it is journaled once the group is
  // closed. The number is durable once wait_durable(number) returns.
  std::uint64_t submit(PendingChange change);
  void close_group();
  std::uint64_t last_submitted() const { return submitted_.load(); }
  void wait_durable(std::uint64_t number);
  // The newest number durable now, without waiting.
  std::uint64_t durable_up_to() const;

  // The newest change of the key not yet in its file, with its number.
  struct Pending {
    std::uint64_t number;
    std::shared_ptr<const PendingChange> change;
  };
  std::optional<Pending> pending(JournalItem::Kind kind, const std::string& key) const;

  // The import thread has removed or moved the file the import-done change
  // with this number (or an earlier one of the same file) names, and
  // flushed its folder: the change need not be kept any more.
  void import_settled(const std::string& key, std::uint64_t number);
  // The import file could not be removed or moved: its change stays in the
  // journal, the file is never applied again while it does, and the
  // operator is told once (then reminded with the other stuck changes).
  void import_unsettled(const std::string& key, const std::string& reason);
  // The applied change of the import file whose file has not left yet.
  std::optional<Pending> unsettled_import(const std::string& key) const;

  // A backup's consistent view of the world. While at least one pause
  // holds, no checkpoint runs, so no file the writer keeps changes on disk;
  // journal appends go on (the journal grows meanwhile). pause_checkpoints
  // returns once a checkpoint already under way has ended: call it without
  // the state lock. Every pause must be resumed. Thread safe.
  void pause_checkpoints();
  void resume_checkpoints();
  // Every change not yet in its file (the newest per key, in the order
  // handed over), and the number of the last change handed over: files as
  // they stand while checkpoints are paused, with these laid over them, are
  // the world as of this call. Thread safe.
  struct Snapshot {
    std::uint64_t upTo = 0;
    std::vector<std::shared_ptr<const PendingChange>> changes;
  };
  Snapshot pending_snapshot() const;

  // Asks for every change handed over so far to be in its file and the
  // journal to be empty, and waits up to `limit`. True when it happened.
  bool write_all_to_files(std::chrono::steady_clock::duration limit);
  WriterStatus status() const;

 private:
  using Group = std::vector<Pending>;  // one request's changes, in order
  using Key = std::pair<int, std::string>;  // the key's space (account, file, import) and the key
  static Key key_of(const JournalItem& item);

  void run();
  void run_checkpoints();
  bool journal_groups(std::vector<Group>& groups);
  bool append_entry(const std::vector<const JournalItem*>& items);
  bool write_fresh_journal(const std::vector<const JournalItem*>& tail);
  void publish_durable();
  void hold(const std::string& reason);
  void release_hold();
  void checkpoint(bool replaying);
  std::string apply(const PendingChange& change, bool replaying, FlushList& flushes);
  void report_stuck(const std::map<Key, std::string>& failed);
  std::vector<std::shared_ptr<const PendingChange>> owed_in_order() const;
  bool due_for_checkpoint();
  bool journal_grew() const;

  std::shared_ptr<FileSystem> fs_;
  std::filesystem::path root_;
  std::filesystem::path journal_;
  ChangeTarget& target_;
  SaveCounters& counters_;
  const WriterPacing pacing_;

  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable checkpointWanted_;
  std::condition_variable durable_;
  Group openGroup_;
  std::vector<Group> queue_;           // closed groups, not yet journaled
  std::map<Key, Pending> pending_;     // newest submitted change per key, until in its file
  std::map<Key, Pending> owed_;        // newest journaled change per key, until in its file
  std::map<Key, std::uint64_t> settled_;  // import files removed or moved, up to this change's number
  std::map<Key, std::string> stuck_;   // owed changes whose file could not be written, with the reason
  std::chrono::steady_clock::time_point lastStuckReport_{};
  std::atomic<std::uint64_t> submitted_{0};
  std::uint64_t durableNumber_ = 0;
  std::uint64_t newlyDurable_ = 0;  // journaled, not yet told to the waiters
  bool held_ = false;
  std::string heldReason_;
  bool stopping_ = false;
  bool writerDone_ = false;  // the writer thread has journaled its last group
  std::uint64_t checkpointsAsked_ = 0;
  std::uint64_t checkpointsDone_ = 0;
  bool lastCheckpointComplete_ = true;
  int checkpointPauses_ = 0;
  bool checkpointing_ = false;  // a checkpoint is writing files

  // One checkpoint at a time: the checkpoint thread's, or the writer's own
  // for changes other programs read.
  std::mutex checkpointRun_;
  // The journal's size when the last checkpoint had rewritten it.
  std::atomic<std::uint64_t> journalAfterCheckpoint_{0};
  // When the last checkpoint ended, read by the checkpoint thread to pace them.
  std::atomic<std::chrono::steady_clock::rep> lastCheckpoint_{std::chrono::steady_clock::now().time_since_epoch().count()};

  // The journal file: an append and the owed changes it adds, or a rewrite
  // from the owed changes, never interleave.
  std::mutex journalFile_;
  bool appendable_ = false;     // journal.bin exists, whole, and no write to it failed
  bool holdsOnlyOwed_ = false;  // nothing appended since the journal was last rewritten
  std::string lastError_;       // why the last journal write failed

  // Writer thread only.
  ReportThrottle heldReminder_{std::chrono::minutes(1)};
  std::thread thread_;
  std::thread checkpointer_;
};

}  // namespace quorv

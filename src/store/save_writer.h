// The journal writer: the one way a change becomes durable.
//
// Three owners, each with its own lock:
// - the commit queue (store/commit_queue.h), where requests hand changes
//   over under the state lock, without waiting for the disk, and wait for
//   them to become durable outside it;
// - the journal file (store/journal_file.h), which the writer thread
//   appends every closed group waiting to, as one entry with one flush, so
//   groups that arrive together share one flush and a group is in the
//   journal whole or not at all;
// - the checkpointer (store/checkpointer.h), which brings journaled changes
//   into their files on a thread of its own, so journaling goes on
//   meanwhile.
//
// A failure holds, never lies: when the journal cannot be appended or
// flushed, nothing more counts as durable; the writer writes everything
// owed into a fresh journal file and tries again every second, saying so
// once, reminding once a minute and saying when it works again.
//
// Thread safe. Lock order: the state lock, the checkpointer's run lock, the
// journal file's lock, the checkpointer's lock, the commit queue's lock.
// The writer thread takes none of them across the others' disk work, and
// neither thread takes the state lock, so status() and submit() never wait
// for the disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file_system.h"
#include "base/report_throttle.h"
#include "store/checkpointer.h"
#include "store/commit_queue.h"
#include "store/journal_file.h"
#include "store/journal_format.h"
#include "store/save_counters.h"

namespace quorv {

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
  // threads start; what cannot be written stays owed. `appendable`: the
  // journal on disk may take new entries as it is.
  SaveWriter(std::shared_ptr<FileSystem> fs, std::filesystem::path root, ChangeTarget& target,
             SaveCounters& counters, std::vector<JournalBatch> recovered, bool appendable,
             WriterPacing pacing = {});
  // Stops the threads after a last attempt to make everything durable.
  ~SaveWriter();
  SaveWriter(const SaveWriter&) = delete;
  SaveWriter& operator=(const SaveWriter&) = delete;

  // Adds the change to the open group; it is journaled once the group is
  // closed. The number is durable once wait_durable(number) returns.
  std::uint64_t submit(PendingChange change) { return queue_.submit(std::move(change)); }
  void close_group() { queue_.close_group(); }
  std::uint64_t last_submitted() const { return queue_.last_submitted(); }
  void wait_durable(std::uint64_t number) { queue_.wait_durable(number); }
  // The newest number durable now, without waiting.
  std::uint64_t durable_up_to() const { return queue_.durable_up_to(); }

  // The newest change of the key not yet in its file, with its number.
  using Pending = NumberedChange;
  std::optional<Pending> pending(JournalItem::Kind kind, const std::string& key) const;

  // The import thread has removed or moved the file the import-done change
  // with this number (or an earlier one of the same file) names, and
  // flushed its folder: the change need not be kept any more.
  void import_settled(const std::string& key, std::uint64_t number) { checkpointer_.import_settled(key, number); }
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
  // the state lock. Every pause must be resumed.
  void pause_checkpoints() { checkpointer_.pause(); }
  void resume_checkpoints() { checkpointer_.resume(); }
  // Every change not yet in its file (the newest per key, in the order
  // handed over), and the number of the last change handed over: files as
  // they stand while checkpoints are paused, with these laid over them, are
  // the world as of this call.
  using Snapshot = CommitQueue::Snapshot;
  Snapshot pending_snapshot() const { return queue_.pending_snapshot(); }

  // Asks for every change handed over so far to be in its file and the
  // journal to be empty, and waits up to `limit`. True when it happened.
  bool write_all_to_files(std::chrono::steady_clock::duration limit);
  WriterStatus status() const;

 private:
  void run();
  bool journal_groups(std::vector<ChangeGroup>& groups);
  void hold(const std::string& reason);
  void release_hold();

  SaveCounters& counters_;
  const WriterPacing pacing_;
  CommitQueue queue_;
  JournalFile journal_;
  Checkpointer checkpointer_;
  ReportThrottle heldReminder_{std::chrono::minutes(1)};  // writer thread only
  std::thread thread_;
};

}  // namespace quorv

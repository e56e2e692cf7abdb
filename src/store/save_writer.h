// Group commit of account saves through the journal (store/journal_format.h).
//
// A save is handed over under the state lock (submit) and costs no disk
// work there. The writer thread takes every save waiting, appends them to
// the journal as one batch with one flush, and then counts the batch
// durable. Sessions hold their replies back until the saves before them are
// durable (wait_durable), waiting outside the state lock, so saves that
// arrive together, from many game servers or pipelined on one, share one
// flush.
//
// The account files follow at a checkpoint: it writes the newest save of
// each account over its files in place (no new files, so nothing freed on
// the disk), makes them durable in bulk with one flush of the whole file
// system, and only then empties the journal. It runs when the journal grows
// past a few megabytes, when the writer has been idle for a second, and at
// least every two seconds under load.
// Until then the journal holds every save the files may lack, and start-up
// recovery (AccountStore::recover) writes them again.
//
// A save not yet in the account files is kept here, so a load always sees
// the newest save of an account (pending). Changes to other files (name
// index entries, exports, seals, shared values, guild list, shop) take the
// same way and the same numbers, in order with the saves: each is made
// whole and flushed by the writer, and until then a reader sees it here
// (pending_change).
//
// A batch counts as durable only once its journal records, or the files
// themselves, are flushed; while neither can be done, the writer says so and
// tries again, and the replies that wait for the batch stay held.
//
// Thread safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/file_system.h"
#include "records/records.h"
#include "store/file_change.h"

namespace quorv {

// Counters for the operators' side. Each is read atomically, any time.
struct SaveCounters {
  std::atomic<std::uint64_t> savesDurable{0};
  std::atomic<std::uint64_t> batches{0};     // one journal flush each
  std::atomic<std::uint64_t> checkpoints{0};
  std::atomic<std::uint64_t> journalBytes{0};
  std::atomic<std::uint64_t> recoveredRecords{0};  // replayed at start-up
  // True while neither the journal nor the account files reach the disk and
  // replies are held back.
  std::atomic<bool> writesHeld{false};
};

class SaveWriter {
 public:
  // Writes one account's files without flushing them; false on failure
  // (the writer then reports nothing more: the store printed its warning).
  using ApplyFn = std::function<bool(const Account&)>;

  SaveWriter(std::shared_ptr<FileSystem> fs, std::filesystem::path root, ApplyFn apply, SaveCounters& counters);
  // Makes every save handed over durable, runs a last checkpoint, then
  // stops the thread.
  ~SaveWriter();
  SaveWriter(const SaveWriter&) = delete;
  SaveWriter& operator=(const SaveWriter&) = delete;

  // Hands the save over; the number it answers is durable once
  // wait_durable(number) returns.
  std::uint64_t submit(const Account& account);
  std::uint64_t submit(FileChange change);
  // The number of the latest save handed over (0 before the first).
  std::uint64_t last_submitted() const { return submitted_.load(); }
  void wait_durable(std::uint64_t number);
  // Returns once every save handed over so far is in the account files on
  // disk and the journal is empty, as far as the disk allows: for an orderly
  // stop, after which the account folders alone hold everything.
  void write_all_to_files();
  // What a reader must see, with the number to wait for before a reply
  // may rely on it.
  template <typename T>
  struct Pending {
    std::uint64_t number;
    T value;
  };
  // The newest save of the account not yet in its files.
  std::optional<Pending<Account>> pending(const std::string& name) const;
  // The newest change to the file not yet made.
  std::optional<Pending<FileChange>> pending_change(const std::filesystem::path& path) const;

 private:
  using SavedAccount = std::shared_ptr<const Account>;
  struct Job {
    std::uint64_t number;
    // One copy of a save, shared by the queue and the pending saves: a burst
    // of saves holds thousands of them.
    std::variant<SavedAccount, FileChange> work;
  };
  using Batch = std::vector<Job>;

  std::uint64_t enqueue(std::variant<SavedAccount, FileChange> work);
  void run();
  void write_batch(const Batch& batch);
  void commit_saves(const Batch& batch, std::size_t begin, std::size_t end, std::vector<std::uint64_t>& applied);
  void make_changes(const Batch& batch, std::size_t begin, std::size_t end, std::vector<std::uint64_t>& applied);
  void flush_without_journal();
  void forget_applied(const Batch& batch, const std::vector<std::uint64_t>& applied);
  bool checkpoint();
  bool write_pending_saves();
  bool stopping() const;

  std::shared_ptr<FileSystem> fs_;
  std::filesystem::path root_;
  std::filesystem::path journal_;
  ApplyFn apply_;
  SaveCounters& counters_;

  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable durable_;
  Batch queue_;
  std::map<std::string, Pending<SavedAccount>> pending_;  // by account name: the newest save not yet in the files
  std::map<std::filesystem::path, Pending<FileChange>> pendingChanges_;
  std::atomic<std::uint64_t> submitted_{0};
  std::uint64_t durableNumber_ = 0;
  bool stopping_ = false;
  std::uint64_t checkpointsAsked_ = 0;  // by write_all_to_files
  std::uint64_t checkpointsDone_ = 0;
  // Writer thread only: false while the journal may end in a torn record.
  bool journalClean_ = true;
  std::chrono::steady_clock::time_point lastCheckpoint_ = std::chrono::steady_clock::now();
  std::thread thread_;  // last: starts once everything above is built
};

}  // namespace quorv

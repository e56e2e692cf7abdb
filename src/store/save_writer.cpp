#include "store/save_writer.h"

#include <malloc.h>

#include <chrono>
#include <set>
#include <utility>

#include "base/activity_log.h"
#include "base/metrics.h"
#include "records/layout.h"
#include "store/journal_format.h"

namespace quorv {
namespace {

// A checkpoint writes each account saved since the last one once and costs
// one flush of the file system, so it runs rarely: once the journal holds
// this much, and whenever the writer has nothing else to do for a while.
constexpr std::uint64_t kCheckpointBytes = std::uint64_t{8} << 20;
constexpr auto kIdleCheckpoint = std::chrono::seconds(1);
// Under steady load the writer is never idle for long, yet readers of the
// account files beside the server (tools, backups) should not lag behind it.
constexpr auto kBusyCheckpoint = std::chrono::seconds(2);
// How long the writer waits before trying a flush that failed again.
constexpr auto kRetryPause = std::chrono::seconds(1);
// After a batch this large the copies of its saves lie freed all over the
// heap, and the writer gives their pages back to the system.
constexpr std::size_t kTrimAfterSaves = 256;

std::string account_image(const Account& account) {
  const std::vector<std::uint8_t> image = encode_account(account);
  return {image.begin(), image.end()};
}

}  // namespace

SaveWriter::SaveWriter(std::shared_ptr<FileSystem> fs, std::filesystem::path root, ApplyFn apply,
                       SaveCounters& counters)
    : fs_(std::move(fs)),
      root_(std::move(root)),
      journal_(root_ / kJournalFile),
      apply_(std::move(apply)),
      counters_(counters),
      thread_([this] { run(); }) {}

SaveWriter::~SaveWriter() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  thread_.join();
}

std::uint64_t SaveWriter::submit(const Account& account) { return enqueue(std::make_shared<const Account>(account)); }

std::uint64_t SaveWriter::submit(FileChange change) { return enqueue(std::move(change)); }

std::uint64_t SaveWriter::enqueue(std::variant<SavedAccount, FileChange> work) {
  std::lock_guard guard(mutex_);
  const std::uint64_t number = submitted_.load() + 1;
  submitted_.store(number);
  if (const SavedAccount* account = std::get_if<SavedAccount>(&work)) {
    pending_.insert_or_assign((*account)->username.text(), Pending<SavedAccount>{number, *account});
  } else {
    const FileChange& change = std::get<FileChange>(work);
    pendingChanges_.insert_or_assign(change.path, Pending<FileChange>{number, change});
  }
  queue_.push_back(Job{number, std::move(work)});
  work_.notify_one();
  return number;
}

void SaveWriter::wait_durable(std::uint64_t number) {
  std::unique_lock lock(mutex_);
  durable_.wait(lock, [&] { return durableNumber_ >= number; });
}

void SaveWriter::write_all_to_files() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = ++checkpointsAsked_;
  work_.notify_one();
  durable_.wait(lock, [&] { return checkpointsDone_ >= ticket; });
}

std::optional<SaveWriter::Pending<Account>> SaveWriter::pending(const std::string& name) const {
  std::lock_guard guard(mutex_);
  const auto found = pending_.find(name);
  if (found == pending_.end()) return std::nullopt;
  return Pending<Account>{found->second.number, *found->second.value};
}

std::optional<SaveWriter::Pending<FileChange>> SaveWriter::pending_change(const std::filesystem::path& path) const {
  std::lock_guard guard(mutex_);
  const auto found = pendingChanges_.find(path);
  if (found == pendingChanges_.end()) return std::nullopt;
  return found->second;
}

bool SaveWriter::stopping() const {
  std::lock_guard guard(mutex_);
  return stopping_;
}

void SaveWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait_for(lock, kIdleCheckpoint,
                   [&] { return stopping_ || !queue_.empty() || checkpointsAsked_ > checkpointsDone_; });
    if (queue_.empty() && stopping_) {
      // An orderly stop leaves the files on disk and the journal empty.
      lock.unlock();
      checkpoint();
      return;
    }
    Batch batch = std::exchange(queue_, {});
    // Asked for once nothing is left to journal: the checkpoint then holds
    // every save handed over before the asking.
    const std::uint64_t asked = batch.empty() ? checkpointsAsked_ : checkpointsDone_;
    lock.unlock();
    if (batch.empty()) {
      if (counters_.journalBytes.load() > 0 || !journalClean_ || asked > checkpointsDone_) checkpoint();
    } else {
      write_batch(batch);
    }
    const std::size_t written = batch.size();
    batch = {};
    if (written >= kTrimAfterSaves) malloc_trim(0);
    lock.lock();
    if (asked > checkpointsDone_) {
      checkpointsDone_ = asked;
      durable_.notify_all();
    }
  }
}

// The batch in its order: each run of saves shares one journal flush, and a
// file change between two runs is made after the saves before it and before
// the saves after it, as the requests that made them saw them.
void SaveWriter::write_batch(const Batch& batch) {
  std::vector<std::uint64_t> applied;
  std::uint64_t saves = 0;
  for (std::size_t begin = 0; begin < batch.size();) {
    const bool is_save = std::holds_alternative<SavedAccount>(batch[begin].work);
    std::size_t end = begin;
    while (end < batch.size() && std::holds_alternative<SavedAccount>(batch[end].work) == is_save) ++end;
    if (is_save) {
      commit_saves(batch, begin, end, applied);
      saves += end - begin;
    } else {
      make_changes(batch, begin, end, applied);
    }
    begin = end;
  }
  forget_applied(batch, applied);
  {
    std::lock_guard guard(mutex_);
    durableNumber_ = batch.back().number;
  }
  counters_.savesDurable += saves;
  durable_.notify_all();
  if (counters_.journalBytes.load() >= kCheckpointBytes ||
      std::chrono::steady_clock::now() - lastCheckpoint_ >= kBusyCheckpoint) {
    checkpoint();
  }
}

void SaveWriter::commit_saves(const Batch& batch, std::size_t begin, std::size_t end,
                              std::vector<std::uint64_t>& applied) {
  std::string records;
  records.reserve((end - begin) * (kJournalHeader + kAccountSize));
  for (std::size_t i = begin; i < end; ++i) records += journal_record(account_image(*std::get<SavedAccount>(batch[i].work)));
  // A journal that a failed write may have left with a torn tail takes no
  // more records: recovery would stop at the tear and never see them.
  const bool created = counters_.journalBytes.load() == 0 && fs_->kind(journal_) == EntryKind::kNone;
  const auto started = std::chrono::steady_clock::now();
  const bool journaled = journalClean_ && fs_->append_file(journal_, records, Flush::kYes) &&
                         (!created || fs_->flush_folder(root_));
  if (journaled) {
    metrics().journalFlushSeconds.observe(seconds_since(started));
    metrics().batchSaves.observe(static_cast<double>(end - begin));
    counters_.journalBytes += records.size();
    ++counters_.batches;
    // The files follow at the next checkpoint, which writes only the
    // newest save of each account: an account saved ten times between two
    // checkpoints is written once.
    return;
  }
  journalClean_ = false;

  // Without the journal the files themselves must hold the saves, newest
  // only, before the saves count as durable.
  std::set<std::string> written;
  for (std::size_t i = end; i-- > begin;) {
    const Account& account = *std::get<SavedAccount>(batch[i].work);
    if (!written.insert(account.username.text()).second || apply_(account)) applied.push_back(batch[i].number);
  }
  flush_without_journal();
}

void SaveWriter::make_changes(const Batch& batch, std::size_t begin, std::size_t end,
                              std::vector<std::uint64_t>& applied) {
  // A change that failed is dropped with its warning: readers then see the
  // file as it is on disk.
  for (std::size_t i = begin; i < end; ++i) {
    (void)apply_file_change(std::get<FileChange>(batch[i].work));
    applied.push_back(batch[i].number);
  }
}

// Without the journal, the files themselves must be on disk before the
// saves count as durable. While they cannot be, the replies waiting for them
// stay held, unless the server is stopping.
void SaveWriter::flush_without_journal() {
  bool told = false;
  while (!checkpoint()) {
    if (stopping()) {
      warn("AVISO: gravações sem confirmação em disco ao parar o servidor");
      return;
    }
    if (!told) warn("AVISO: nem o diário nem os arquivos de conta chegam ao disco — respostas retidas até conseguir");
    told = true;
    counters_.writesHeld = true;
    std::this_thread::sleep_for(kRetryPause);
  }
  counters_.writesHeld = false;
  if (told) warn("AVISO: gravações em disco retomadas");
}

void SaveWriter::forget_applied(const Batch& batch, const std::vector<std::uint64_t>& applied) {
  const std::set<std::uint64_t> done(applied.begin(), applied.end());
  std::lock_guard guard(mutex_);
  for (const Job& job : batch) {
    if (done.count(job.number) == 0) continue;
    if (const SavedAccount* account = std::get_if<SavedAccount>(&job.work)) {
      const auto found = pending_.find((*account)->username.text());
      if (found != pending_.end() && found->second.number == job.number) pending_.erase(found);
    } else {
      const auto found = pendingChanges_.find(std::get<FileChange>(job.work).path);
      if (found != pendingChanges_.end() && found->second.number == job.number) pendingChanges_.erase(found);
    }
  }
}

// Writes every durable save still pending into its account's files and
// forgets it; one that fails stays. True when every one was written.
bool SaveWriter::write_pending_saves() {
  std::vector<Pending<SavedAccount>> retry;
  {
    std::lock_guard guard(mutex_);
    for (const auto& [name, save] : pending_) {
      if (save.number <= durableNumber_) retry.push_back(save);
    }
  }
  bool complete = true;
  for (const Pending<SavedAccount>& save : retry) {
    if (!apply_(*save.value)) {
      complete = false;
      continue;
    }
    std::lock_guard guard(mutex_);
    const auto found = pending_.find(save.value->username.text());
    if (found != pending_.end() && found->second.number == save.number) pending_.erase(found);
  }
  return complete;
}

// Writes every durable save still pending into its account's files (one
// that fails stays pending, seen by loads, and is tried again next time);
// the journal is emptied only once the files hold everything it does. True
// when the flush of the files worked.
bool SaveWriter::checkpoint() {
  lastCheckpoint_ = std::chrono::steady_clock::now();
  const bool complete = write_pending_saves();
  if (!fs_->flush_all(root_)) return false;
  if (!complete || (counters_.journalBytes.load() == 0 && journalClean_)) return true;
  journalClean_ = fs_->write_file(journal_, {}, Flush::kYes);
  if (journalClean_) {
    counters_.journalBytes = 0;
    ++counters_.checkpoints;
    metrics().checkpointSeconds.observe(seconds_since(lastCheckpoint_));
  }
  return true;
}

}  // namespace quorv

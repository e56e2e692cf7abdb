#include "store/save_writer.h"

#include <chrono>
#include <set>
#include <utility>

#include "records/layout.h"
#include "store/journal_format.h"

namespace quorv {
namespace {

// A checkpoint rewrites nothing (the files already hold every save); it
// costs one flush of the file system, so it runs rarely: once the journal
// holds this much, and whenever the writer has nothing else to do for a
// while.
constexpr std::uint64_t kCheckpointBytes = std::uint64_t{8} << 20;
constexpr auto kIdleCheckpoint = std::chrono::seconds(1);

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

std::uint64_t SaveWriter::submit(const Account& account) {
  std::lock_guard guard(mutex_);
  const Save save{submitted_.load() + 1, account};
  submitted_.store(save.number);
  queue_.push_back(save);
  pending_.insert_or_assign(account.username.text(), save);
  work_.notify_one();
  return save.number;
}

void SaveWriter::wait_durable(std::uint64_t number) {
  std::unique_lock lock(mutex_);
  durable_.wait(lock, [&] { return durableNumber_ >= number; });
}

std::optional<Account> SaveWriter::pending(const std::string& name) const {
  std::lock_guard guard(mutex_);
  const auto found = pending_.find(name);
  if (found == pending_.end()) return std::nullopt;
  return found->second.account;
}

void SaveWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait_for(lock, kIdleCheckpoint, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty() && stopping_) {
      // An orderly stop leaves the files on disk and the journal empty.
      lock.unlock();
      checkpoint();
      return;
    }
    std::vector<Save> batch = std::exchange(queue_, {});
    lock.unlock();
    if (batch.empty()) {
      if (counters_.journalBytes.load() > 0 || !journalClean_) checkpoint();
    } else {
      write_batch(batch);
    }
    lock.lock();
  }
}

void SaveWriter::write_batch(std::vector<Save>& batch) {
  std::string records;
  for (const Save& save : batch) records += journal_record(account_image(save.account));
  // A journal that a failed write may have left with a torn tail takes no
  // more records: recovery would stop at the tear and never see them.
  const bool created = counters_.journalBytes.load() == 0 && fs_->kind(journal_) == EntryKind::kNone;
  const bool journaled = journalClean_ && fs_->append_file(journal_, records, Flush::kYes) &&
                         (!created || fs_->flush_folder(root_));
  if (journaled) {
    counters_.journalBytes += records.size();
    ++counters_.batches;
  } else {
    journalClean_ = false;
  }

  // Only the newest save of each account in the batch reaches its files.
  std::set<std::string> written;
  std::set<std::uint64_t> applied;
  for (auto save = batch.rbegin(); save != batch.rend(); ++save) {
    if (!written.insert(save->account.username.text()).second || apply_(save->account)) applied.insert(save->number);
  }
  // Without the journal, the files themselves must be on disk before the
  // saves count as durable.
  if (!journaled) checkpoint();
  {
    std::lock_guard guard(mutex_);
    for (const Save& save : batch) {
      const auto found = pending_.find(save.account.username.text());
      if (found != pending_.end() && found->second.number == save.number && applied.count(save.number) != 0) {
        pending_.erase(found);
      }
    }
    durableNumber_ = batch.back().number;
  }
  counters_.savesDurable += batch.size();
  durable_.notify_all();
  if (counters_.journalBytes.load() >= kCheckpointBytes) checkpoint();
}

// Saves whose files could not be written stay pending (loads still see
// them) and are tried again here; the journal is emptied only once the
// files hold everything it does.
void SaveWriter::checkpoint() {
  std::vector<Save> retry;
  {
    std::lock_guard guard(mutex_);
    for (const auto& [name, save] : pending_) {
      if (save.number <= durableNumber_) retry.push_back(save);
    }
  }
  bool complete = true;
  for (const Save& save : retry) {
    if (!apply_(save.account)) {
      complete = false;
      continue;
    }
    std::lock_guard guard(mutex_);
    const auto found = pending_.find(save.account.username.text());
    if (found != pending_.end() && found->second.number == save.number) pending_.erase(found);
  }
  if (!fs_->flush_all(root_) || !complete) return;
  if (counters_.journalBytes.load() == 0 && journalClean_) return;
  journalClean_ = fs_->write_file(journal_, {}, Flush::kYes);
  if (journalClean_) {
    counters_.journalBytes = 0;
    ++counters_.checkpoints;
  }
}

}  // namespace quorv

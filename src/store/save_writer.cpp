#include "store/save_writer.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/activity_log.h"
#include "base/atomic_file.h"
#include "base/metrics.h"

namespace quorv {
namespace {

// A checkpoint writes each file changed since the last one once: it runs a
// while (WriterPacing) after the last one ended while anything is owed, and
// at once when the journal holds this much.
constexpr std::uint64_t kCheckpointBytes = std::uint64_t{8} << 20;
constexpr int kCheckpointNice = 10;
constexpr auto kStuckReminder = std::chrono::minutes(1);
// After a batch this large the copies of its saves lie freed all over the
// heap, and the writer gives their pages back to the system.
constexpr std::size_t kTrimAfterSaves = 256;

std::string describe(const JournalItem& item) {
  if (item.kind == JournalItem::Kind::kAccount) return "conta " + item.key;
  return item.key;
}

// The import file of this change (or of a newer one) has left its folder.
bool is_settled(const std::map<std::pair<int, std::string>, std::uint64_t>& settled,
                const std::pair<int, std::string>& key, std::uint64_t number) {
  const auto found = settled.find(key);
  return found != settled.end() && found->second >= number;
}

}  // namespace

void FlushList::file(const std::filesystem::path& path) {
  files_.insert(path);
  folder(path.parent_path());
}

void FlushList::folder(const std::filesystem::path& path) {
  // Every folder from this one up to the root: any of them may have been
  // made for the file, and its name must reach the disk too.
  for (std::filesystem::path at = path; !at.empty(); at = at.parent_path()) {
    if (!folders_.insert(at).second) break;
    if (at == root_ || at == at.parent_path()) break;
  }
}

Result<void> FlushList::flush(FileSystem& fs) const {
  for (const std::filesystem::path& file : files_) {
    if (!fs.flush_file(file)) return Result<void>::failure(file.string());
  }
  // A folder that is surely gone (a removal's) has nothing to flush; one the
  // file system cannot even look at must not pass for flushed.
  for (const std::filesystem::path& folder : folders_) {
    if (fs.kind(folder) != EntryKind::kNone && !fs.flush_folder(folder)) return Result<void>::failure(folder.string());
  }
  return Result<void>::ok();
}

SaveWriter::SaveWriter(std::shared_ptr<FileSystem> fs, std::filesystem::path root, ChangeTarget& target,
                       SaveCounters& counters, std::vector<JournalBatch> recovered, bool appendable,
                       WriterPacing pacing)
    : fs_(std::move(fs)),
      root_(std::move(root)),
      journal_(root_ / kJournalFile),
      target_(target),
      counters_(counters),
      pacing_(pacing) {
  std::uint64_t records = 0;
  for (JournalBatch& batch : recovered) {
    for (JournalItem& item : batch) {
      const Key key = key_of(item);
      auto change = std::make_shared<const PendingChange>(PendingChange{std::move(item)});
      owed_.insert_or_assign(key, Pending{0, change});
      pending_.insert_or_assign(key, Pending{0, change});
      ++records;
    }
  }
  counters_.recoveredRecords = records;
  // A journal that holds nothing whole is written afresh by the first batch;
  // one that holds records is replayed now, before anyone can load what it
  // changes, and then holds only what could not be written.
  appendable_ = records == 0 && appendable;
  holdsOnlyOwed_ = records == 0;
  if (records > 0) checkpoint(true);
  thread_ = std::thread([this] { run(); });
  checkpointer_ = std::thread([this] { run_checkpoints(); });
}

SaveWriter::~SaveWriter() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  thread_.join();
  checkpointWanted_.notify_all();
  checkpointer_.join();
}

SaveWriter::Key SaveWriter::key_of(const JournalItem& item) { return change_key(item); }

std::uint64_t SaveWriter::submit(PendingChange change) {
  std::lock_guard guard(mutex_);
  const std::uint64_t number = submitted_.load() + 1;
  submitted_.store(number);
  const Pending pending{number, std::make_shared<const PendingChange>(std::move(change))};
  pending_.insert_or_assign(key_of(pending.change->item), pending);
  openGroup_.push_back(pending);
  return number;
}

void SaveWriter::close_group() {
  {
    std::lock_guard guard(mutex_);
    if (openGroup_.empty()) return;
    queue_.push_back(std::exchange(openGroup_, {}));
  }
  work_.notify_one();
}

void SaveWriter::wait_durable(std::uint64_t number) {
  std::unique_lock lock(mutex_);
  durable_.wait(lock, [&] { return durableNumber_ >= number; });
}

std::uint64_t SaveWriter::durable_up_to() const {
  std::lock_guard guard(mutex_);
  return durableNumber_;
}

std::optional<SaveWriter::Pending> SaveWriter::pending(JournalItem::Kind kind, const std::string& key) const {
  std::lock_guard guard(mutex_);
  const auto found = pending_.find(key_of(JournalItem{kind, key, {}}));
  if (found == pending_.end()) return std::nullopt;
  return found->second;
}

void SaveWriter::import_settled(const std::string& key, std::uint64_t number) {
  std::lock_guard guard(mutex_);
  std::uint64_t& settled = settled_[Key{2, key}];
  settled = std::max(settled, number);
}

void SaveWriter::import_unsettled(const std::string& key, const std::string& reason) {
  {
    std::lock_guard guard(mutex_);
    if (!stuck_.emplace(Key{2, key}, reason).second) return;
    lastStuckReport_ = std::chrono::steady_clock::now();
  }
  warn(WarningKind::kDisk, "AVISO: arquivo de importação {} já aplicado, mas não pôde sair da pasta ({}) — não será aplicado de novo; "
       "tentado de novo a cada rodada",
       key, reason);
}

std::optional<SaveWriter::Pending> SaveWriter::unsettled_import(const std::string& key) const {
  std::lock_guard guard(mutex_);
  const Key wanted{2, key};
  const auto found = pending_.find(wanted);
  if (found == pending_.end()) return std::nullopt;
  const auto settled = settled_.find(wanted);
  if (settled != settled_.end() && settled->second >= found->second.number) return std::nullopt;
  return found->second;
}

bool SaveWriter::write_all_to_files(std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  // The checkpoint must come after everything handed over is journaled.
  const std::uint64_t handed_over = submitted_.load();
  if (!durable_.wait_until(lock, deadline, [&] { return durableNumber_ >= handed_over; })) return false;
  for (;;) {
    const std::uint64_t ticket = ++checkpointsAsked_;
    checkpointWanted_.notify_one();
    if (!durable_.wait_until(lock, deadline, [&] { return checkpointsDone_ >= ticket; })) return false;
    if (lastCheckpointComplete_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    lock.unlock();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pacing_.retryPause, deadline - now));
    lock.lock();
  }
}

void SaveWriter::pause_checkpoints() {
  std::unique_lock lock(mutex_);
  ++checkpointPauses_;
  durable_.wait(lock, [&] { return !checkpointing_; });
}

void SaveWriter::resume_checkpoints() {
  {
    std::lock_guard guard(mutex_);
    --checkpointPauses_;
  }
  work_.notify_one();
}

SaveWriter::Snapshot SaveWriter::pending_snapshot() const {
  std::lock_guard guard(mutex_);
  std::vector<const Pending*> ordered;
  for (const auto& [key, change] : pending_) ordered.push_back(&change);
  std::stable_sort(ordered.begin(), ordered.end(), [](const Pending* a, const Pending* b) { return a->number < b->number; });
  Snapshot snapshot{submitted_.load(), {}};
  for (const Pending* change : ordered) snapshot.changes.push_back(change->change);
  return snapshot;
}

WriterStatus SaveWriter::status() const {
  std::lock_guard guard(mutex_);
  WriterStatus status{held_, heldReason_, owed_.size(), {}};
  for (const auto& [key, reason] : stuck_) {
    const auto found = owed_.find(key);
    status.stuck.push_back((found != owed_.end() ? describe(found->second.change->item) : key.second) + ": " + reason);
  }
  return status;
}

void SaveWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // While held, the next try comes a pause later, however many groups wait.
    work_.wait_for(lock, pacing_.retryPause, [&] { return stopping_ || (!held_ && !queue_.empty()); });
    std::vector<Group> groups = std::exchange(queue_, {});
    const bool stop = stopping_;
    const bool held = held_;
    lock.unlock();
    std::size_t changes = 0;
    bool other_files = false;
    for (const Group& group : groups) {
      changes += group.size();
      for (const Pending& change : group) other_files |= change.change->item.kind != JournalItem::Kind::kAccount;
    }
    const bool journaled = (!groups.empty() || held) && journal_groups(groups);
    groups = {};
    if (changes >= kTrimAfterSaves) malloc_trim(0);
    // Other programs read the shared files, and name claims, exports and
    // seals are rare: they reach their files before the replies that
    // depend on them go out, with whatever saves are owed.
    if (journaled && other_files) checkpoint(false);
    publish_durable();
    if (journal_grew()) checkpointWanted_.notify_one();
    lock.lock();
    if (stop && (queue_.empty() || held_)) {
      writerDone_ = true;
      checkpointWanted_.notify_all();
      return;
    }
  }
}

// A checkpoint a second after the last one ended while anything is owed, at
// once when asked or when the journal has grown large, and a last one when
// the writer has stopped.
void SaveWriter::run_checkpoints() {
  // Background work: on a machine with few cores, the sessions that answer
  // game servers come first.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kCheckpointNice);
  std::unique_lock lock(mutex_);
  for (;;) {
    // Held writes or a paused backup leave the journal as large as it is:
    // its size alone must not bring the next checkpoint on at once.
    checkpointWanted_.wait_for(lock, pacing_.idleCheckpoint, [&] {
      return writerDone_ || checkpointsAsked_ > checkpointsDone_ ||
             (!held_ && checkpointPauses_ == 0 && journal_grew());
    });
    const std::uint64_t asked = checkpointsAsked_;
    const bool last = writerDone_;
    const bool held = held_;
    lock.unlock();
    if (!held && (asked > checkpointsDone_ || last || due_for_checkpoint())) checkpoint(false);
    lock.lock();
    if (asked > checkpointsDone_) {
      lastCheckpointComplete_ = !held_ && owed_.empty() && queue_.empty() && openGroup_.empty();
      checkpointsDone_ = asked;
      durable_.notify_all();
    }
    if (last) return;
  }
}

bool SaveWriter::due_for_checkpoint() {
  {
    std::lock_guard file(journalFile_);
    if (counters_.owedRecords.load() == 0 && holdsOnlyOwed_) return false;
  }
  const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(lastCheckpoint_.load())};
  return journal_grew() || std::chrono::steady_clock::now() - last >= pacing_.idleCheckpoint;
}

// Grown by kCheckpointBytes since the last checkpoint left it holding only
// what is owed (which may itself be large, for files that cannot be written).
bool SaveWriter::journal_grew() const {
  return counters_.journalBytes.load() >= journalAfterCheckpoint_.load() + kCheckpointBytes;
}

// The groups in one journal entry with one flush. While the journal cannot
// take them, they go back to the front of the queue and nothing after them
// counts as durable. True when they were journaled.
bool SaveWriter::journal_groups(std::vector<Group>& groups) {
  // Held until the owed changes include the groups: a rewrite of the
  // journal in between would leave them out of it.
  std::lock_guard file(journalFile_);
  std::vector<const JournalItem*> items;
  for (const Group& group : groups) {
    for (const Pending& change : group) items.push_back(&change.change->item);
  }
  bool journaled = false;
  const auto started = std::chrono::steady_clock::now();
  if (appendable_ && !items.empty()) {
    journaled = append_entry(items);
    appendable_ = journaled;
  }
  if (!journaled) journaled = write_fresh_journal(items);
  if (journaled && !items.empty()) {
    metrics().journalFlushSeconds.observe(seconds_since(started));
    metrics().batchItems.observe(static_cast<double>(items.size()));
  }
  if (!journaled) {
    hold(lastError_);
    std::lock_guard guard(mutex_);
    groups.insert(groups.end(), std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_ = std::move(groups);
    return false;
  }
  std::uint64_t accounts = 0;
  std::lock_guard guard(mutex_);
  for (const Group& group : groups) {
    for (const Pending& change : group) {
      owed_.insert_or_assign(key_of(change.change->item), change);
      accounts += change.change->item.kind == JournalItem::Kind::kAccount;
      newlyDurable_ = std::max(newlyDurable_, change.number);
    }
  }
  counters_.owedRecords = owed_.size();
  counters_.savesDurable += accounts;
  release_hold();
  return true;
}

void SaveWriter::publish_durable() {
  {
    std::lock_guard guard(mutex_);
    durableNumber_ = std::max(durableNumber_, newlyDurable_);
  }
  durable_.notify_all();
}

bool SaveWriter::append_entry(const std::vector<const JournalItem*>& items) {
  const std::string entry = journal_entry(items);
  errno = 0;
  if (!fs_->append_file(journal_, entry, Flush::kYes)) {
    lastError_ = write_failure_text(journal_);
    return false;
  }
  counters_.journalBytes += entry.size();
  ++counters_.batches;
  holdsOnlyOwed_ = false;
  return true;
}

// A new journal in place of the old one: the header, everything still owed,
// then the tail. Written beside it and renamed over it, so a crash leaves
// one or the other whole, and never written into a file whose flush failed.
bool SaveWriter::write_fresh_journal(const std::vector<const JournalItem*>& tail) {
  std::string content = journal_file_header();
  const std::vector<std::shared_ptr<const PendingChange>> owed = owed_in_order();
  if (!owed.empty()) {
    std::vector<const JournalItem*> items;
    for (const auto& change : owed) items.push_back(&change->item);
    content += journal_entry(items);
  }
  if (!tail.empty()) content += journal_entry(tail);
  errno = 0;
  if (!write_file_atomic(*fs_, journal_, content)) {
    lastError_ = write_failure_text(journal_);
    appendable_ = false;
    return false;
  }
  appendable_ = true;
  holdsOnlyOwed_ = tail.empty();
  counters_.journalBytes = content.size();
  if (!tail.empty()) ++counters_.batches;
  return true;
}

std::vector<std::shared_ptr<const PendingChange>> SaveWriter::owed_in_order() const {
  std::vector<const Pending*> ordered;
  std::lock_guard guard(mutex_);
  for (const auto& [key, owed] : owed_) ordered.push_back(&owed);
  std::stable_sort(ordered.begin(), ordered.end(), [](const Pending* a, const Pending* b) { return a->number < b->number; });
  std::vector<std::shared_ptr<const PendingChange>> changes;
  for (const Pending* owed : ordered) changes.push_back(owed->change);
  return changes;
}

void SaveWriter::hold(const std::string& reason) {
  bool first = false;
  {
    std::lock_guard guard(mutex_);
    first = !held_;
    held_ = true;
    heldReason_ = reason;
  }
  counters_.writesHeld = true;
  if (first) {
    heldReminder_ = ReportThrottle(std::chrono::minutes(1));
    (void)heldReminder_.note(1, std::chrono::steady_clock::now());
    warn(WarningKind::kDisk, "AVISO: o diário não chega ao disco ({}) — respostas retidas até conseguir", reason);
  } else if (const auto tries = heldReminder_.note(1, std::chrono::steady_clock::now())) {
    warn(WarningKind::kDisk, "AVISO: respostas ainda retidas, o diário não chega ao disco ({}); {} tentativas", reason, *tries);
  }
}

// Caller holds mutex_.
void SaveWriter::release_hold() {
  if (!held_) return;
  held_ = false;
  heldReason_.clear();
  counters_.writesHeld = false;
  warn(WarningKind::kDisk, "AVISO: gravações em disco retomadas");
}

void SaveWriter::checkpoint(bool replaying) {
  std::lock_guard run(checkpointRun_);
  std::vector<std::pair<Key, Pending>> owed;
  std::map<Key, std::uint64_t> settled;
  {
    std::lock_guard guard(mutex_);
    // A backup is copying the files: the changes wait in the journal.
    if (checkpointPauses_ > 0) return;
    checkpointing_ = true;
    owed.assign(owed_.begin(), owed_.end());
    settled = settled_;
  }
  const auto started = std::chrono::steady_clock::now();
  FlushList flushes(root_);
  std::map<Key, std::string> failed;
  std::vector<std::pair<Key, std::uint64_t>> written;
  for (const auto& [key, each] : owed) {
    // An import file is removed or moved by the import thread once its
    // change is durable; until it says so, the journal keeps the fact that
    // the change was made, so a restart never applies the file again.
    if (!replaying && key.first == 2 && !is_settled(settled, key, each.number)) continue;
    const Result<void> status = replaying || key.first != 2 ? target_.write(*each.change, flushes) : Result<void>::ok();
    if (status.is_ok()) {
      written.emplace_back(key, each.number);
    } else {
      failed.emplace(key, status.reason());
    }
  }
  if (const Result<void> unflushed = flushes.flush(*fs_); unflushed.failed()) {
    // Nothing written counts until it is on disk: all of it stays owed and
    // is written again next time.
    for (const auto& [key, number] : written) failed.emplace(key, "falha ao descarregar " + unflushed.reason());
    written.clear();
  }
  {
    std::lock_guard guard(mutex_);
    for (const auto& [key, number] : written) {
      if (const auto found = owed_.find(key); found != owed_.end() && found->second.number == number) owed_.erase(found);
      if (const auto found = pending_.find(key); found != pending_.end() && found->second.number == number) {
        pending_.erase(found);
      }
      // A mark for a newer applied file of the same name stays for it.
      if (const auto found = settled_.find(key); found != settled_.end() && found->second <= number) {
        settled_.erase(found);
      }
    }
    counters_.owedRecords = owed_.size();
  }
  report_stuck(failed);
  // The journal now needs to hold only what is still owed. Should this
  // fail, the old journal still holds all of it.
  {
    std::lock_guard file(journalFile_);
    if ((!written.empty() || !holdsOnlyOwed_) && write_fresh_journal({})) {
      journalAfterCheckpoint_ = counters_.journalBytes.load();
      ++counters_.checkpoints;
      metrics().checkpointSeconds.observe(seconds_since(started));
    }
  }
  lastCheckpoint_ = std::chrono::steady_clock::now().time_since_epoch().count();
  if (written.size() >= kTrimAfterSaves) malloc_trim(0);
  {
    std::lock_guard guard(mutex_);
    checkpointing_ = false;
  }
  durable_.notify_all();
}

void SaveWriter::report_stuck(const std::map<Key, std::string>& failed) {
  std::vector<std::string> fresh;
  bool cleared = false;
  bool remind = false;
  std::size_t still = 0;
  {
    std::lock_guard guard(mutex_);
    // Taken before the files this checkpoint wrote leave the list: they are
    // the ones the operator waits to hear about.
    const bool was_stuck = !stuck_.empty();
    for (auto it = stuck_.begin(); it != stuck_.end();) {
      it = owed_.count(it->first) == 0 ? stuck_.erase(it) : std::next(it);
    }
    for (const auto& [key, reason] : failed) {
      if (stuck_.count(key) == 0) {
        const auto found = owed_.find(key);
        fresh.push_back((found != owed_.end() ? describe(found->second.change->item) : key.second) + ": " + reason);
      }
      stuck_.insert_or_assign(key, reason);
    }
    cleared = was_stuck && stuck_.empty() && failed.empty();
    still = stuck_.size();
    const auto now = std::chrono::steady_clock::now();
    remind = fresh.empty() && still > 0 && now - lastStuckReport_ >= kStuckReminder;
    if (remind || !fresh.empty()) lastStuckReport_ = now;
  }
  for (const std::string& line : fresh) {
    warn(WarningKind::kDisk, "AVISO: não foi possível gravar {} — mantido no diário e tentado de novo", line);
  }
  if (remind) {
    warn(WarningKind::kDisk, "AVISO: {} alterações ainda sem gravar nos arquivos, mantidas no diário (quorvctl status)", still);
  }
  if (cleared) warn(WarningKind::kDisk, "AVISO: alterações atrasadas gravadas nos arquivos; nada mais devido");
}

}  // namespace quorv

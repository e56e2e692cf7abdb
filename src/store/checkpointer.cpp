#include "store/checkpointer.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "base/activity_log.h"
#include "base/metrics.h"

namespace quorv {
namespace {

// A checkpoint writes each file changed since the last one once: it runs a
// while (WriterPacing) after the last one ended while anything is owed, and
// at once when the journal has grown by this much since the last one left
// it holding only what is owed.
constexpr std::uint64_t kCheckpointBytes = std::uint64_t{8} << 20;
constexpr int kCheckpointNice = 10;
constexpr auto kStuckReminder = std::chrono::minutes(1);

std::string describe(const ChangeKey& key) {
  return key.space == KeySpace::kAccount ? "conta " + key.name : key.name;
}

ChangeKey import_key(const std::string& key) { return {KeySpace::kImport, key}; }

// The import file of this change (or of a newer one) has left its folder.
bool settled_in(const std::map<ChangeKey, std::uint64_t>& settled, const ChangeKey& key, std::uint64_t number) {
  const auto found = settled.find(key);
  return found != settled.end() && found->second >= number;
}

}  // namespace

Checkpointer::Checkpointer(FileSystem& fs, std::filesystem::path root, ChangeTarget& target, JournalFile& journal,
                           CommitQueue& queue, SaveCounters& counters, WriterPacing pacing)
    : fs_(fs),
      root_(std::move(root)),
      target_(target),
      journal_(journal),
      queue_(queue),
      counters_(counters),
      pacing_(pacing) {}

Checkpointer::~Checkpointer() {
  finish();
  if (thread_.joinable()) thread_.join();
}

void Checkpointer::start() {
  thread_ = std::thread([this] { run(); });
}

void Checkpointer::add_recovered(const ChangeKey& key, std::shared_ptr<const PendingChange> change) {
  MutexLock lock(mutex_);
  owed_.insert_or_assign(key, NumberedChange{0, std::move(change)});
}

void Checkpointer::add_owed(const std::vector<ChangeGroup>& groups) {
  MutexLock lock(mutex_);
  for (const ChangeGroup& group : groups) {
    for (const NumberedChange& change : group) owed_.insert_or_assign(change_key(change.change->item), change);
  }
  counters_.owedRecords = owed_.size();
}

std::vector<std::shared_ptr<const PendingChange>> Checkpointer::owed_in_order() const {
  MutexLock lock(mutex_);
  std::vector<const NumberedChange*> ordered;
  ordered.reserve(owed_.size());
  for (const auto& [key, owed] : owed_) ordered.push_back(&owed);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const NumberedChange* a, const NumberedChange* b) { return a->number < b->number; });
  std::vector<std::shared_ptr<const PendingChange>> changes;
  changes.reserve(ordered.size());
  for (const NumberedChange* owed : ordered) changes.push_back(owed->change);
  return changes;
}

std::size_t Checkpointer::owed_count() const {
  MutexLock lock(mutex_);
  return owed_.size();
}

void Checkpointer::finish() {
  MutexLock lock(mutex_);
  writerDone_ = true;
  wanted_.signal_all();
}

void Checkpointer::journal_grew_maybe() {
  if (!journal_grew()) return;
  MutexLock lock(mutex_);
  wanted_.signal();
}

bool Checkpointer::checkpoint_and_wait(std::chrono::steady_clock::time_point deadline) {
  MutexLock lock(mutex_);
  for (;;) {
    const std::uint64_t ticket = ++asked_;
    wanted_.signal();
    while (done_ < ticket) {
      if (!finished_.wait_until(deadline) && done_ < ticket) return false;
    }
    if (lastComplete_) return true;
    // Something could not be written: try again after the pause.
    const auto retry = std::min(std::chrono::steady_clock::now() + pacing_.retryPause, deadline);
    while (std::chrono::steady_clock::now() < retry) finished_.wait_until(retry);
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

void Checkpointer::import_settled(const std::string& key, std::uint64_t number) {
  MutexLock lock(mutex_);
  std::uint64_t& settled = settled_[import_key(key)];
  settled = std::max(settled, number);
}

bool Checkpointer::import_unsettled(const std::string& key, const std::string& reason) {
  MutexLock lock(mutex_);
  if (!stuck_.emplace(import_key(key), reason).second) return false;
  lastStuckReport_ = std::chrono::steady_clock::now();
  return true;
}

bool Checkpointer::is_settled(const std::string& key, std::uint64_t number) const {
  MutexLock lock(mutex_);
  return settled_in(settled_, import_key(key), number);
}

void Checkpointer::pause() {
  MutexLock lock(mutex_);
  ++pauses_;
  while (running_) finished_.wait();
}

void Checkpointer::resume() {
  MutexLock lock(mutex_);
  --pauses_;
  wanted_.signal();
}

std::vector<std::string> Checkpointer::stuck() const {
  MutexLock lock(mutex_);
  std::vector<std::string> lines;
  for (const auto& [key, reason] : stuck_) lines.push_back(describe(key) + ": " + reason);
  return lines;
}

// Background work: on a machine with few cores, the sessions that answer
// game servers come first.
void Checkpointer::run() {
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kCheckpointNice);
  for (;;) {
    std::uint64_t asked = 0;
    bool last = false;
    bool requested = false;  // done_ changes only on this thread
    {
      MutexLock lock(mutex_);
      // Held writes or a paused backup leave the journal as large as it is:
      // its size alone must not bring the next checkpoint on at once.
      const auto deadline = std::chrono::steady_clock::now() + pacing_.idleCheckpoint;
      while (!writerDone_ && asked_ <= done_ && !(pauses_ == 0 && journal_grew() && !queue_.held_reason())) {
        if (!wanted_.wait_until(deadline)) break;
      }
      asked = asked_;
      last = writerDone_;
      requested = asked > done_;
    }
    const bool held = queue_.held_reason().has_value();
    if (!held && (requested || last || due())) checkpoint(false);
    {
      MutexLock lock(mutex_);
      if (asked > done_) {
        lastComplete_ = !queue_.held_reason() && owed_.empty() && queue_.drained();
        done_ = asked;
        finished_.signal_all();
      }
    }
    if (last) return;
  }
}

bool Checkpointer::due() const {
  if (counters_.owedRecords.load() == 0 && journal_.holds_only_owed()) return false;
  const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(lastEnded_.load())};
  return journal_grew() || std::chrono::steady_clock::now() - last >= pacing_.idleCheckpoint;
}

// Grown by kCheckpointBytes since the last checkpoint left it holding only
// what is owed (which may itself be large, for files that cannot be written).
bool Checkpointer::journal_grew() const {
  return counters_.journalBytes.load() >= journalAfterCheckpoint_.load() + kCheckpointBytes;
}

void Checkpointer::checkpoint(bool replaying) {
  MutexLock run(run_);
  std::vector<std::pair<ChangeKey, NumberedChange>> owed;
  std::map<ChangeKey, std::uint64_t> settled;
  {
    MutexLock lock(mutex_);
    // A backup is copying the files: the changes wait in the journal.
    if (pauses_ > 0) return;
    running_ = true;
    owed.assign(owed_.begin(), owed_.end());
    settled = settled_;
  }
  const auto started = std::chrono::steady_clock::now();
  const Written written = write_owed(owed, settled, replaying);
  owed.clear();
  forget(written);
  report_stuck(written.failed);
  // The journal now needs to hold only what is still owed. Should this
  // fail, the old journal still holds all of it.
  if (journal_.shrink([this] { return owed_in_order(); }, !written.changes.empty())) {
    journalAfterCheckpoint_ = counters_.journalBytes.load();
    ++counters_.checkpoints;
    metrics().checkpointSeconds.observe(seconds_since(started));
  }
  lastEnded_ = std::chrono::steady_clock::now().time_since_epoch().count();
  if (written.changes.size() >= kTrimAfterChanges) malloc_trim(0);
  MutexLock lock(mutex_);
  running_ = false;
  finished_.signal_all();
}

Checkpointer::Written Checkpointer::write_owed(const std::vector<std::pair<ChangeKey, NumberedChange>>& owed,
                                               const std::map<ChangeKey, std::uint64_t>& settled, bool replaying) {
  FlushList flushes(root_);
  Written written;
  for (const auto& [key, each] : owed) {
    // An import file is removed or moved by the import thread once its
    // change is durable; until it says so, the journal keeps the fact that
    // the change was made, so a restart never applies the file again.
    const bool import = key.space == KeySpace::kImport;
    if (!replaying && import && !settled_in(settled, key, each.number)) continue;
    const Result<void> status = replaying || !import ? target_.write(*each.change, flushes) : Result<void>::ok();
    if (status.is_ok()) {
      written.changes.emplace_back(key, each.number);
    } else {
      written.failed.emplace(key, status.reason());
    }
  }
  if (const Result<void> unflushed = flushes.flush(fs_); unflushed.failed()) {
    // Nothing written counts until it is on disk: all of it stays owed and
    // is written again next time.
    for (const auto& [key, number] : written.changes) written.failed.emplace(key, "falha ao descarregar " + unflushed.reason());
    written.changes.clear();
  }
  return written;
}

void Checkpointer::forget(const Written& written) {
  {
    MutexLock lock(mutex_);
    for (const auto& [key, number] : written.changes) {
      if (const auto found = owed_.find(key); found != owed_.end() && found->second.number == number) owed_.erase(found);
      // A mark for a newer applied file of the same name stays for it.
      if (const auto found = settled_.find(key); found != settled_.end() && found->second <= number) {
        settled_.erase(found);
      }
    }
    counters_.owedRecords = owed_.size();
  }
  queue_.forget_written(written.changes);
}

void Checkpointer::report_stuck(const std::map<ChangeKey, std::string>& failed) {
  std::vector<std::string> fresh;
  bool cleared = false;
  bool remind = false;
  std::size_t still = 0;
  {
    MutexLock lock(mutex_);
    // Taken before the files this checkpoint wrote leave the list: they are
    // the ones the operator waits to hear about.
    const bool was_stuck = !stuck_.empty();
    for (auto it = stuck_.begin(); it != stuck_.end();) {
      it = owed_.count(it->first) == 0 ? stuck_.erase(it) : std::next(it);
    }
    for (const auto& [key, reason] : failed) {
      if (stuck_.count(key) == 0) fresh.push_back(describe(key) + ": " + reason);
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
    warn(WarningKind::kDisk, "AVISO: {} alterações ainda sem gravar nos arquivos, mantidas no diário (quorvctl status)",
         still);
  }
  if (cleared) warn(WarningKind::kDisk, "AVISO: alterações atrasadas gravadas nos arquivos; nada mais devido");
}

}  // namespace quorv

#include "store/save_writer.h"

#include <malloc.h>

#include "base/activity_log.h"

namespace quorv {
namespace {

std::size_t count_items(const std::vector<JournalBatch>& batches) {
  std::size_t items = 0;
  for (const JournalBatch& batch : batches) items += batch.size();
  return items;
}

}  // namespace

SaveWriter::SaveWriter(std::shared_ptr<FileSystem> fs, std::filesystem::path root, ChangeTarget& target,
                       SaveCounters& counters, std::vector<JournalBatch> recovered, bool appendable,
                       WriterPacing pacing)
    : counters_(counters),
      pacing_(pacing),
      // A journal that holds nothing whole is written afresh by the first
      // batch; one that holds records is replayed now, before anyone can
      // load what it changes, and then holds only what could not be written.
      journal_(*fs, root / kJournalFile, counters, appendable && count_items(recovered) == 0,
               count_items(recovered) == 0),
      checkpointer_(*fs, root, target, journal_, queue_, counters, pacing) {
  const std::size_t records = count_items(recovered);
  for (JournalBatch& batch : recovered) {
    for (JournalItem& item : batch) {
      const ChangeKey key = change_key(item);
      auto change = std::make_shared<const PendingChange>(PendingChange{std::move(item)});
      checkpointer_.add_recovered(key, change);
      queue_.add_recovered(key, std::move(change));
    }
  }
  counters_.recoveredRecords = records;
  if (records > 0) checkpointer_.checkpoint(true);
  thread_ = std::thread([this] { run(); });
  checkpointer_.start();
}

SaveWriter::~SaveWriter() {
  queue_.stop();
  thread_.join();
}

std::optional<SaveWriter::Pending> SaveWriter::pending(JournalItem::Kind kind, const std::string& key) const {
  return queue_.pending(change_key(JournalItem{kind, key, {}}));
}

void SaveWriter::import_unsettled(const std::string& key, const std::string& reason) {
  if (!checkpointer_.import_unsettled(key, reason)) return;
  warn(WarningKind::kDisk,
       "AVISO: arquivo de importação {} já aplicado, mas não pôde sair da pasta ({}) — não será aplicado de novo; "
       "tentado de novo a cada rodada",
       key, reason);
}

std::optional<SaveWriter::Pending> SaveWriter::unsettled_import(const std::string& key) const {
  std::optional<Pending> applied = queue_.pending({KeySpace::kImport, key});
  if (!applied || checkpointer_.is_settled(key, applied->number)) return std::nullopt;
  return applied;
}

bool SaveWriter::write_all_to_files(std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The checkpoint must come after everything handed over is journaled.
  if (!queue_.wait_durable_until(queue_.last_submitted(), deadline)) return false;
  return checkpointer_.checkpoint_and_wait(deadline);
}

WriterStatus SaveWriter::status() const {
  const std::optional<std::string> held = queue_.held_reason();
  return WriterStatus{held.has_value(), held.value_or(""), checkpointer_.owed_count(), checkpointer_.stuck()};
}

void SaveWriter::run() {
  for (;;) {
    CommitQueue::Taken taken = queue_.take(pacing_.retryPause);
    std::size_t changes = 0;
    bool other_files = false;
    std::uint64_t newest = 0;
    for (const ChangeGroup& group : taken.groups) {
      changes += group.size();
      for (const NumberedChange& change : group) {
        other_files |= change.change->item.kind != JournalItem::Kind::kAccount;
        newest = std::max(newest, change.number);
      }
    }
    // While held, a try with nothing new still tells whether the disk is back.
    const bool journaled = (!taken.groups.empty() || taken.held) && journal_groups(taken.groups);
    taken.groups = {};
    if (changes >= kTrimAfterChanges) malloc_trim(0);
    // Other programs read the shared files, and name claims, exports and
    // seals are rare: they reach their files before the replies that
    // depend on them go out, with whatever saves are owed.
    if (journaled && other_files) checkpointer_.checkpoint(false);
    if (journaled) queue_.publish_durable(newest);
    checkpointer_.journal_grew_maybe();
    if (taken.stopping && (!queue_.has_closed() || queue_.held_reason())) {
      checkpointer_.finish();
      return;
    }
  }
}

// The groups in one journal entry with one flush. While the journal cannot
// take them, they go back to the front of the queue and nothing after them
// counts as durable. True when they were journaled.
bool SaveWriter::journal_groups(std::vector<ChangeGroup>& groups) {
  std::vector<const JournalItem*> items;
  std::uint64_t accounts = 0;
  for (const ChangeGroup& group : groups) {
    for (const NumberedChange& change : group) {
      items.push_back(&change.change->item);
      accounts += change.change->item.kind == JournalItem::Kind::kAccount;
    }
  }
  const Result<void> written = journal_.write(
      items, [this] { return checkpointer_.owed_in_order(); }, [&] { checkpointer_.add_owed(groups); });
  if (written.failed()) {
    hold(written.reason());
    queue_.put_back(std::move(groups));
    return false;
  }
  counters_.savesDurable += accounts;
  release_hold();
  return true;
}

void SaveWriter::hold(const std::string& reason) {
  const bool first = queue_.hold(reason);
  counters_.writesHeld = true;
  if (first) {
    heldReminder_ = ReportThrottle(std::chrono::minutes(1));
    (void)heldReminder_.note(1, std::chrono::steady_clock::now());
    warn(WarningKind::kDisk, "AVISO: o diário não chega ao disco ({}) — respostas retidas até conseguir", reason);
  } else if (const auto tries = heldReminder_.note(1, std::chrono::steady_clock::now())) {
    warn(WarningKind::kDisk, "AVISO: respostas ainda retidas, o diário não chega ao disco ({}); {} tentativas", reason,
         *tries);
  }
}

void SaveWriter::release_hold() {
  if (!queue_.release()) return;
  counters_.writesHeld = false;
  warn(WarningKind::kDisk, "AVISO: gravações em disco retomadas");
}

}  // namespace quorv

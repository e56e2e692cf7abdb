// Start-up recovery: the one time the server writes before it listens.
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_system.h"
#include "records/layout.h"
#include "store/account_folder.h"
#include "store/journal_reader.h"
#include "store/store.h"

namespace quorv {
namespace {

struct Leftovers {
  std::set<std::filesystem::path> committedFolders;  // holding a commit marker
  std::vector<std::filesystem::path> temporaries;
};

// Operators' files never start with our prefix, so a walk over the whole
// working directory finds only what a kill left behind.
Leftovers find_leftovers(const std::filesystem::path& root) {
  Leftovers found;
  std::error_code ec;
  const auto options = std::filesystem::directory_options::skip_permission_denied;
  for (auto it = std::filesystem::recursive_directory_iterator(root, options, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kOwnPrefix)) continue;
    if (name == kCommitMarker) {
      found.committedFolders.insert(it->path().parent_path());
    } else {
      found.temporaries.push_back(it->path());
    }
  }
  return found;
}

}  // namespace

Result<Recovery> AccountStore::open() {
  if (writer_) return Result<Recovery>::found({});
  Result<JournalChanges> read = read_journal_changes(*fs_, root_);
  if (read.failed()) return Result<Recovery>::failure(read.reason());
  Leftovers leftovers = find_leftovers(root_);
  // A save an older version committed before the kill is completed first:
  // the journal holds only newer changes, which then land on top of it.
  for (const std::filesystem::path& folder : leftovers.committedFolders) {
    AccountFolder(*fs_, folder).complete_cut_short_save();
  }
  for (const std::filesystem::path& temporary : leftovers.temporaries) {
    // Temporaries of a committed save that could not be completed are the
    // account's newest files: they stay. Any other is tidied away; one that
    // will not go is only clutter, which every walk passes over.
    const bool committed = fs_->kind(temporary.parent_path() / kCommitMarker) != EntryKind::kNone;
    if (!committed) (void)fs_->remove(temporary);
  }
  Recovery recovery{read->records, read->tornBytes, 0};
  writer_ = std::make_unique<SaveWriter>(fs_, root_, static_cast<ChangeTarget&>(*this), counters_,
                                         std::move(read->batches), read->appendable, pacing_);
  // Every record read counts as replayed, also one a newer change of its
  // key replaced before the writer saw it.
  counters_.recoveredRecords = read->records;
  recovery.stillOwed = counters_.owedRecords.load();
  return Result<Recovery>::found(recovery);
}

}  // namespace quorv

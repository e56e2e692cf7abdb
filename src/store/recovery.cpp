// Start-up recovery: the one time the server writes before it listens.
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_system.h"
#include "records/layout.h"
#include "store/account_folder.h"
#include "store/journal_format.h"
#include "store/journal_reader.h"
#include "store/store.h"

namespace quorv {
namespace {

// Our own names: account-folder temporaries and commit markers
// (store/account_folder.h) and the temporaries of single-file writes
// (base/atomic_file.h).
constexpr std::string_view kOwnPrefix = ".quorv-";
constexpr std::string_view kCommitMarker = ".quorv-commit";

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

Loaded<std::uint64_t> AccountStore::recover() {
  const Loaded<JournalContents> read = read_journal(*fs_, root_);
  if (read.is_unreadable()) return Loaded<std::uint64_t>::unreadable(read.reason());
  const JournalContents& journal = *read;
  Leftovers leftovers = find_leftovers(root_);
  // A save committed before the kill is completed first: the journal holds
  // only newer saves, which then land on top of it.
  for (const std::filesystem::path& folder : leftovers.committedFolders) (void)AccountFolder(*fs_, folder).load();

  bool complete = true;
  for (const auto& [name, account] : journal.newest) complete = write_account(account, false) && complete;
  // The journal may only be emptied once the files hold all of it on disk.
  if ((journal.records > 0 || journal.torn) && complete && fs_->flush_all(root_)) {
    (void)fs_->write_file(root_ / kJournalFile, {}, Flush::kYes);
  }

  for (const std::filesystem::path& temporary : leftovers.temporaries) {
    // Temporaries of a committed save that could not be completed are the
    // account's newest files: they stay.
    const bool committed = fs_->kind(temporary.parent_path() / kCommitMarker) != EntryKind::kNone;
    if (!committed) fs_->remove(temporary);
  }
  counters_.recoveredRecords = journal.records;
  return Loaded<std::uint64_t>::found(journal.records);
}

}  // namespace quorv

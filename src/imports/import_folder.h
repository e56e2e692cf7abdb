// The five import folders below the working directory: each runs one of the
// operators' account operations (world/account_operations.h) on the first
// line of a file, under the folders' own reading of values, and its rules
// say what then becomes of the file.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "world/account_operations.h"
#include "world/world.h"

namespace quorv {

// What becomes of a handled file.
enum class Fate {
  kStays,   // left untouched and tried again on a later run
  kRemove,  // done with
  kToErr,   // refused for good: moved to the folder's err
};

// What a run of the folders' duties hands to every folder.
struct ImportContext {
  World& world;
  std::time_t now;  // the run's clock reading
};

struct ImportFolder {
  std::string_view name;
  Fate ifEmpty;
  Fate ifRefused;      // the operation refused the change for good
  Fate ifStoreFailed;  // the account could not be saved
  OperationResult (*apply)(OperationContext&, const Tokens&);
};

// A line the folder does not understand and a change that waits for the
// player always stay; the rest is each folder's own rule.
inline constexpr ImportFolder kUserFolder{"ImportUser", Fate::kRemove, Fate::kToErr, Fate::kStays, create_account};
inline constexpr ImportFolder kPasswordFolder{"ImportPass", Fate::kRemove, Fate::kStays, Fate::kStays, set_password};
inline constexpr ImportFolder kBanFolder{"ImportBan", Fate::kToErr, Fate::kToErr, Fate::kToErr, ban_account};
inline constexpr ImportFolder kItemFolder{"ImportItem", Fate::kToErr, Fate::kToErr, Fate::kToErr, give_item};
inline constexpr ImportFolder kCashFolder{"ImportCash", Fate::kToErr, Fate::kToErr, Fate::kToErr, credit_cash};

// A file whose change was made (or refused for good): it leaves its folder
// once what its run handed to the store is durable. Nothing here quotes the
// file: it may hold a password.
struct HandledImport {
  std::string_view folder;
  std::filesystem::path file;
  Fate fate;  // kRemove or kToErr
  std::uint64_t number;  // the store's record that it was applied
  bool again;            // applied by an earlier run, told then: only its leaving is tried again
  std::string account;
  std::string reason;
  std::string warning;               // an AVISO line, empty when none
  std::vector<std::string> changes;  // values the folder's rule stored differently
};

// One import file as read before the state lock. `written` is taken before
// the read, so a file rewritten meanwhile counts as new at the next run.
struct ImportFile {
  std::filesystem::path path;
  std::filesystem::file_time_type written;
  std::optional<std::string> text;  // none when it could not be read
};

// A folder's import files, listed once and read, in the order the listing
// gives them.
struct FolderFiles {
  std::filesystem::path folder;
  std::vector<ImportFile> files;
};

// Lists and reads the folder's import files below `root`. Runs without the
// state lock, so no request waits for the disk while the folders are read.
// Only the import thread handles these files, and it settles them before it
// reads again, so each file read here is applied once.
FolderFiles read_import_folder(FileSystem& fs, const std::filesystem::path& root, const ImportFolder& folder);

// Applies the folder's operation to the first line of each file read. A
// file that could not be read is left for a later run; one that waits gets
// a line in the activity log once, and again only when the reason it waits
// changes. A file already applied that has not left yet is not applied
// again: it is handed back to be removed or moved once more. Answers the
// files handled, for settle_imports. Caller holds the state lock.
std::vector<HandledImport> process_folder(ImportContext& ctx, const ImportFolder& folder, const FolderFiles& read)
    REQUIRES(ctx.world.lock);

// Logs each handled file and removes it or moves it to err, flushing its
// folder, and tells the store whether it left (its record may then go) or
// not (the record stays, so the file is never applied again). The file is
// the operator's only copy of the change, so the caller runs this only once
// the store made the run's changes durable, and without the state lock.
void settle_imports(Durability& durability, const std::vector<HandledImport>& handled);

}  // namespace quorv

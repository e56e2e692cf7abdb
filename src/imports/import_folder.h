// The five import folders below the working directory, each with its rule
// and what becomes of a file that holds nothing at all.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "imports/import_rules.h"

namespace quorv {

struct ImportFolder {
  std::string_view name;
  Fate ifEmpty;
  Outcome (*apply)(ImportContext&, const Tokens&);
};

inline constexpr ImportFolder kUserFolder{"ImportUser", Fate::kRemove, import_user};
inline constexpr ImportFolder kPasswordFolder{"ImportPass", Fate::kRemove, import_password};
inline constexpr ImportFolder kBanFolder{"ImportBan", Fate::kToErr, import_ban};
inline constexpr ImportFolder kItemFolder{"ImportItem", Fate::kToErr, import_item};
inline constexpr ImportFolder kCashFolder{"ImportCash", Fate::kToErr, import_cash};

// A file whose change was made (or refused for good): it leaves its folder
// once what the pass handed to the store is durable.
struct HandledImport {
  std::string_view folder;
  std::filesystem::path file;
  Fate fate;  // kRemove or kToErr
  std::string reason;
};

// Applies the folder's rule to the first line of each of its import files
// (listed once, up front). A file that cannot be read is left for a later
// pass; one that waits gets a line in the activity log once, and again only
// when the reason it waits changes. Answers the files handled, for
// settle_imports. Caller holds the state lock.
std::vector<HandledImport> process_folder(ImportContext& ctx, const ImportFolder& folder);

// Logs each handled file and removes it or moves it to err. The file is the
// operator's only copy of the change, so the caller runs this only once the
// store made the pass's changes durable, and without the state lock.
void settle_imports(const std::vector<HandledImport>& handled);

}  // namespace quorv

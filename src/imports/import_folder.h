// The five import folders below the working directory, each with its rule
// and what becomes of a file that holds nothing at all.
#pragma once

#include <string_view>

#include "imports/import_rules.h"

namespace quorv {

struct ImportFolder {
  std::string_view name;
  Outcome ifEmpty;
  Verdict (*apply)(ImportContext&, const Tokens&);
};

inline constexpr ImportFolder kUserFolder{"ImportUser", Outcome::kRemove, import_user};
inline constexpr ImportFolder kPasswordFolder{"ImportPass", Outcome::kRemove, import_password};
inline constexpr ImportFolder kBanFolder{"ImportBan", Outcome::kToErr, import_ban};
inline constexpr ImportFolder kItemFolder{"ImportItem", Outcome::kToErr, import_item};
inline constexpr ImportFolder kCashFolder{"ImportCash", Outcome::kToErr, import_cash};

// Applies the folder's rule to the first line of each of its import files
// (listed once, up front), then removes the file, moves it to err or leaves
// it. A file that cannot be read is left for a later pass. Caller holds the
// state lock.
void process_folder(ImportContext& ctx, const ImportFolder& folder);

}  // namespace quorv

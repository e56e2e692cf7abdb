// Looking at a working directory's account store from outside the server:
// which accounts it holds, and whether each of them and every entry of the
// character-name index reads back as the server would need it. Nothing here
// changes a file. What the journal still owes the files counts as written,
// as the next start (or the running server's next checkpoint) writes it, so
// a check beside a running server reports no damage that the journal
// explains.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorv {

struct StoredAccount {
  std::string name;
  std::filesystem::path path;  // the account folder, or the XML file
  bool binary;                 // false: only the XML form exists
};

// Every account below root/account: the account folders, and the XML files
// that have no account folder beside them (loads read the folder first).
// Sorted by name.
std::vector<StoredAccount> list_stored_accounts(const std::filesystem::path& root);

struct StoreFinding {
  std::filesystem::path path;
  std::string what;
};

struct StoreCheck {
  std::size_t accounts = 0;
  std::size_t indexEntries = 0;
  std::size_t journalRecords = 0;          // in journal.bin, owed to the files
  std::size_t charactersWithoutEntry = 0;  // a character whose name has no index entry
  std::vector<StoreFinding> damage;  // would not load, or loads as something else
  std::vector<StoreFinding> notes;   // worth knowing, but nothing is wrong
};

// progress(accounts checked, accounts in all) after every account.
using CheckProgress = std::function<void(std::size_t, std::size_t)>;

StoreCheck check_store(const std::filesystem::path& root, const CheckProgress& progress);

}  // namespace quorv

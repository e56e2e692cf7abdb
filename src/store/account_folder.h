// The binary form of one account: Account.bin and Chars/0.bin .. Chars/3.bin
// in the account's folder, replaced together or not at all.
//
// A save writes five flushed temporaries into the account folder, then
// creates the commit marker ".quorv-commit" there, then renames the
// temporaries over the five files and removes the marker. Whoever next finds
// the marker (a load or a save of the same account) completes the renames
// first. So a kill or a full disk at any instant leaves either the old five
// files or the new five, never new characters beside old storage (items lost
// or duplicated).
//
// Inside the account folder only Account.bin and Chars are ours to read, so
// the dot-prefixed temporaries and marker can never be mistaken for them.
//
// Not thread safe: callers hold the state lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/file_system.h"
#include "base/status.h"
#include "records/records.h"

namespace quorv {

class AccountFolder {
 public:
  AccountFolder(FileSystem& fs, std::filesystem::path folder) : fs_(fs), folder_(std::move(folder)) {}

  // The account as the last committed save left it: absent without
  // Account.bin, unreadable (with the reason) when Account.bin exists but
  // cannot be read. Each Chars file that cannot be read leaves its slot as
  // Account.bin holds it; a readable one replaces that slot.
  Loaded<Account> load();

  // True once the save is committed: from then on every load sees the new
  // account, even when the renames are only completed by the next load or
  // save. False leaves the files exactly as they were.
  [[nodiscard]] bool save(const Account& account);

  // The journal's way: the five files written over in place one by one,
  // nothing flushed, no temporaries and no commit marker. A kill or power
  // cut part-way can leave them mixed or torn; the journal holds the save
  // until a checkpoint has flushed them, and start-up recovery writes it
  // again. True when every file was written.
  [[nodiscard]] bool overwrite(const Account& account);

  // Whether the binary form exists in any shape: Account.bin as any kind of
  // entry, or a committed save not yet completed.
  bool has_binary_form();

  // What load would answer, without completing a save cut short: changes
  // nothing, for tools that read a working directory a server may be using.
  Loaded<Account> peek();

  // One of the five binary files as peek reads it: Account.bin, then
  // Chars/0.bin .. Chars/3.bin. Nothing when it cannot be read.
  struct PeekedFile {
    std::string_view name;
    std::optional<std::string> bytes;
  };
  std::array<PeekedFile, 1 + kCharacterSlots> peek_files();

  // A committed save whose renames are not all done yet.
  bool commit_pending();

 private:
  std::filesystem::path path(std::string_view name) const { return folder_ / name; }
  Loaded<std::string> read(std::size_t file, bool committed_pending);
  std::string unreadable_reason(const Loaded<std::string>& read) const;
  Loaded<Account> read_account(bool committed_pending);
  bool targets_replaceable();
  bool write_temporaries(const Account& account, Flush flush);
  bool write_in_place(const Account& account);
  void discard_temporaries();
  bool commit();
  bool roll_forward();

  FileSystem& fs_;
  std::filesystem::path folder_;
};

}  // namespace quorv

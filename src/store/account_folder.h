// The binary form of one account: Account.bin and Chars/0.bin .. Chars/3.bin
// in the account's folder.
//
// The journal holds every save until its files are written and flushed, so
// the five files need no commit of their own: each is replaced whole
// (temporary and rename), so a reader beside the server sees the old or the
// new file, never a torn one, and a crash part-way is mended by replaying
// the journal.
//
// Older versions committed the five files with a marker, ".quorv-commit",
// and temporaries in the folder; a save they left cut short is completed by
// the first load (start-up recovery loads every such folder).
//
// Inside the account folder only Account.bin and Chars are ours to read, so
// the dot-prefixed temporaries and marker can never be mistaken for them.
//
// Not thread safe: callers hold the state lock, or are the journal writer.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/file_system.h"
#include "base/result.h"
#include "records/records.h"
#include "store/save_writer.h"

namespace quorv {

// The marker older versions left in an account folder while committing.
// Empty on purpose: its existence was the whole message, so no crash could
// leave it half-written.
inline constexpr std::string_view kCommitMarker = ".quorv-commit";

class AccountFolder {
 public:
  AccountFolder(FileSystem& fs, std::filesystem::path folder) : fs_(fs), folder_(std::move(folder)) {}

  // The account as the last committed save left it: absent without
  // Account.bin, failed (with the reason) when Account.bin exists but
  // cannot be read. Each Chars file that cannot be read leaves its slot as
  // Account.bin holds it; a readable one replaces that slot.
  Result<Account> load();

  // Replaces the five files, each whole, without flushing them; the files
  // and folders to flush go on the list.
  Result<void> replace(const Account& account, FlushList& flushes);

  // Whether the binary form exists in any shape: Account.bin as any kind of
  // entry, or a committed save not yet completed.
  bool has_binary_form();

  // What load would answer, without completing a save cut short: changes
  // nothing, for tools that read a working directory a server may be using.
  Result<Account> peek();

  // One of the five binary files as peek reads it: Account.bin, then
  // Chars/0.bin .. Chars/3.bin. Nothing when it cannot be read, and then
  // `absent` tells a file that is not there (a Chars file load takes from
  // Account.bin) from one that is there but unreadable.
  struct PeekedFile {
    std::string_view name;
    std::optional<std::string> bytes;
    bool absent = false;
  };
  std::array<PeekedFile, 1 + kCharacterSlots> peek_files();

  // A committed save whose renames are not all done yet.
  bool commit_pending();
  // Completes such a save. While that cannot be done its temporaries stay
  // the account's newest files, and every load tries again.
  void complete_cut_short_save();

 private:
  std::filesystem::path path(std::string_view name) const { return folder_ / name; }
  Result<std::string> read(std::size_t file, bool committed_pending);
  std::string unreadable_reason(const Result<std::string>& read) const;
  Result<Account> read_account(bool committed_pending);
  bool roll_forward();

  FileSystem& fs_;
  std::filesystem::path folder_;
};

}  // namespace quorv

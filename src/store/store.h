// The account store: accounts, the character-name index, export files and
// seals as plain files below a root folder (the working directory in
// production). Every file and folder error is absorbed: loads answer nothing,
// saves answer false, the rest answer nothing at all. Every file is replaced
// whole (filedb/atomic_file.h), and an account's five binary files together
// (filedb/account_folder.h), so a crash never leaves a mix.
//
// Not thread safe by itself: callers hold the state lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.h"
#include "records/seal.h"

namespace quorv {

class FileSystem;  // the file I/O seam (filedb/file_system.h)

// True when the name, ASCII upper-cased, is exactly COM0..COM9 or LPT0..LPT9.
bool is_reserved_name(std::string_view name);

// Non-empty, not reserved, no '/' and no zero byte, and neither "." nor "..".
bool is_usable_name(std::string_view name);

// "A".."Z" from the first code point when it is an ASCII letter, else "etc".
std::string folder_letter(std::string_view name);

class AccountStore {
 public:
  explicit AccountStore(std::filesystem::path root);
  AccountStore(std::filesystem::path root, std::shared_ptr<FileSystem> fs);
  ~AccountStore();

  // Account.bin with its Chars files, else the XML form. Prints nothing.
  std::optional<Account> load_account(std::string_view name);

  // What load_account would answer, changing nothing on disk (a save cut
  // short stays as it is): for tools beside a server that may be running.
  std::optional<Account> peek_account(std::string_view name);

  // True when the account was stored: in binary form, or as XML when no
  // binary form exists. A failed binary save of an account that has one
  // leaves it whole and prints an AVISO line.
  [[nodiscard]] bool save_account(const Account& account);

  // True when the name was free and its index entry has been created.
  [[nodiscard]] bool register_character_name(std::string_view account_name, std::string_view character_name);
  // Removes the name's index entry only when it names the owner: a name the
  // account never registered (a character made from a template) may belong
  // to another account, and freeing it would let a third account take it.
  void unregister_character_name(std::string_view character_name, std::string_view owner_account);

  void export_account(const Account& account, std::int32_t number);
  void save_seal(std::int32_t number, const Seal& seal);
  std::optional<Seal> load_seal(std::int32_t number);

  const std::filesystem::path& root() const { return root_; }

  // Account saves since start-up: stored, and refused or failed.
  struct SaveCounts {
    std::uint64_t saved = 0;
    std::uint64_t failed = 0;
  };
  const SaveCounts& save_counts() const { return save_counts_; }

 private:
  // complete_saves: a save cut short is completed first (load) or left alone
  // (peek).
  std::optional<Account> read_account(std::string_view name, bool complete_saves);
  bool store_account(const Account& account);

  std::filesystem::path root_;
  std::shared_ptr<FileSystem> fs_;
  SaveCounts save_counts_;
};

}  // namespace quorv

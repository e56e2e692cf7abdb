// The account store: accounts, the character-name index, export files and
// seals as plain files below a root folder (the working directory in
// production), and every other file a request writes. Every file and folder
// error is absorbed: loads answer nothing, saves answer false, the rest
// answer nothing at all. Every file is replaced whole (base/atomic_file.h),
// and an account's five binary files together (store/account_folder.h), so
// a crash never leaves a mix; the journal writer writes account files over
// in place, and the journal holds every such save until they are flushed.
//
// Once the journal runs, nothing here waits for the disk: saves and file
// changes are handed to the journal writer (store/save_writer.h), and what
// they will write is seen by every later read at once. A request's replies
// wait outside the lock for what it wrote or read that is not yet durable
// (start_request, request_needs).
//
// Not thread safe by itself: callers hold the state lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "base/text_file.h"
#include "records/records.h"
#include "records/seal.h"
#include "store/file_change.h"
#include "store/journal_reader.h"
#include "store/save_writer.h"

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

  // Account.bin with its Chars files, else the XML form. Unreadable (with
  // the reason) when a form exists but cannot be read or understood, so a
  // caller never mistakes a damaged account for a free name. Prints nothing.
  Loaded<Account> load_account(std::string_view name);

  // True when the account was stored: in binary form, or as XML when no
  // binary form exists. A failed binary save of an account that has one
  // leaves it whole and prints an AVISO line. Once the journal runs, true
  // when the save was handed to it (a name that can be stored); it is
  // durable after wait_durable(last_save()).
  [[nodiscard]] bool save_account(const Account& account);

  // Start-up, before the journal runs and before any other thread: writes
  // into the account files every save the journal holds, drops a torn tail,
  // completes or discards account saves a kill interrupted and removes the
  // temporaries it left. Writes nothing when there is nothing to recover.
  // Answers the number of journal records written again; unreadable, having
  // changed nothing, when the journal is there but cannot be read (its saves
  // would be lost, and replayed later over newer ones).
  Loaded<std::uint64_t> recover();
  // From here on saves go through the journal (store/save_writer.h).
  void start_journal();
  // The number of the latest save handed over; 0 without the journal.
  std::uint64_t last_save() const { return writer_ ? writer_->last_submitted() : 0; }
  // Returns once the save with this number (and every earlier one) is
  // durable. Thread safe; call it without the state lock.
  void wait_durable(std::uint64_t number) {
    if (writer_) writer_->wait_durable(number);
  }
  // Every save handed over so far is durable on return. Thread safe.
  void make_durable() { wait_durable(last_save()); }
  // Every save handed over so far is in the account files on disk and the
  // journal is empty on return (as far as the disk allows): for an orderly
  // stop. Thread safe.
  void write_all_to_files() {
    if (writer_) writer_->write_all_to_files();
  }

  // The number a reply must wait for: the newest save or file change the
  // request made, or not yet durable that it read. Counted from
  // start_request, which the caller runs before each request.
  void start_request() { requestNeeds_ = 0; }
  std::uint64_t request_needs() const { return requestNeeds_; }
  const SaveCounters& counters() const { return counters_; }

  // What a restart would load, changing nothing: the account's newest save
  // in the journal (read once per store), else its files. For offline tools
  // that may run beside a server, whose newest saves reach the account
  // files only at its next checkpoint.
  Loaded<Account> peek_account(std::string_view name);

  // True when the name was free and its index entry has been created.
  [[nodiscard]] bool register_character_name(std::string_view account_name, std::string_view character_name);
  // Removes the name's index entry only when it names the owner: a name the
  // account never registered (a character made from a template) may belong
  // to another account, and freeing it would let a third account take it.
  void unregister_character_name(std::string_view character_name, std::string_view owner_account);

  void export_account(const Account& account, std::int32_t number);
  // Writes the seal file at once (without waiting for the disk), so a
  // failure is known before the character leaves its slot; the flush comes
  // in order before any later save.
  IoStatus save_seal(std::int32_t number, const Seal& seal);
  std::optional<Seal> load_seal(std::int32_t number);

  // Replaces a file that other programs read (0666 before the umask): the
  // shared values, the guild list, the shop, the status page.
  void write_shared_file(TextFile file);

  const std::filesystem::path& root() const { return root_; }
  // Every later operation goes through this file system (tests hand in one
  // that injects faults).
  void use_file_system(std::shared_ptr<FileSystem> fs) { fs_ = std::move(fs); }

 private:
  // The account's files as the save left them; flushed or not.
  bool write_account(const Account& account, bool flushed);
  // Hands the change to the journal writer, or makes it at once without one.
  void change_file(FileChange change);
  Loaded<Account> or_xml_form(Loaded<Account> binary, std::string_view name);
  // The newest change to the file not yet made, counted in request_needs.
  std::optional<FileChange> pending_change(const std::filesystem::path& path);
  // The file as the changes handed over so far leave it.
  Loaded<std::string> read_newest(const std::filesystem::path& path);
  bool exists_newest(const std::filesystem::path& path);
  void needs(std::uint64_t number) { requestNeeds_ = std::max(requestNeeds_, number); }

  std::filesystem::path root_;
  std::shared_ptr<FileSystem> fs_;
  SaveCounters counters_;
  std::unique_ptr<SaveWriter> writer_;
  std::uint64_t requestNeeds_ = 0;
  std::optional<JournalContents> peekedJournal_;  // what peek_account found in the journal
};

}  // namespace quorv

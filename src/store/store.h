// The account store: accounts, the character-name index, export files and
// seals as plain files below a root folder (the working directory in
// production), and every other file a request writes.
//
// Every change goes through the journal writer (store/save_writer.h): the
// changes one request makes are handed over under the state lock as one
// group, journaled together with one flush outside it, and written into
// their files at a checkpoint. Until then every read here sees them. A
// request's replies wait outside the lock for what it wrote, or read before
// it was durable (start_request, finish_request, wait_durable).
//
// Not thread safe by itself: callers hold the state lock, except where a
// function says "Thread safe".
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/text_file.h"
#include "records/records.h"
#include "records/seal.h"
#include "store/journal_reader.h"
#include "store/save_writer.h"

namespace quorv {

class FileSystem;  // the file I/O seam (base/file_system.h)

// True when the name, ASCII upper-cased, is exactly COM0..COM9 or LPT0..LPT9.
bool is_reserved_name(std::string_view name);

// Non-empty, not reserved, no '/' and no zero byte, and neither "." nor "..".
bool is_usable_name(std::string_view name);

// "A".."Z" from the first code point when it is an ASCII letter, else "etc".
std::string folder_letter(std::string_view name);

// An entry of the character-name index: the owning account's name,
// zero-filled to this size.
inline constexpr std::size_t kIndexEntrySize = 16;

// What start-up found in the journal.
struct Recovery {
  std::uint64_t records = 0;    // changes replayed into the files
  std::size_t tornBytes = 0;    // a write cut short at the end, dropped
  std::uint64_t stillOwed = 0;  // replayed changes whose files could not be written
};

class AccountStore final : private ChangeTarget {
 public:
  explicit AccountStore(std::filesystem::path root);
  // Every file, private or shared, goes through `fs` (tests inject faults).
  AccountStore(std::filesystem::path root, std::shared_ptr<FileSystem> fs);
  ~AccountStore() override;

  // Start-up, before any other thread: completes or discards what older
  // versions left mid-save, replays the journal into the files and starts
  // the journal writer. Failed, having changed nothing, when the journal
  // cannot be read or is damaged with whole records after the damage (the
  // reason names the offset): starting without them would lose them.
  // The first operation opens a store nobody opened (tests).
  Result<Recovery> open();

  // Account.bin with its Chars files, else the XML form. Failed (with the
  // reason) when a form exists but cannot be read or understood, so a
  // caller never mistakes a damaged account for a free name. Prints nothing.
  Result<Account> load_account(std::string_view name);

  // Ok when the save was handed to the journal; failed for a name that
  // cannot be stored. It is durable once the request's number is: a file
  // that cannot be written is reported by the journal writer, which keeps
  // the change and tries again.
  Result<void> save_account(const Account& account);

  // The changes between the two are one group: journaled together, so after
  // any crash all of them are there or none. finish_request answers the
  // number the request's replies must wait for: the newest change it made,
  // or not yet durable that it read. Outside a request every change is a
  // group of its own.
  void start_request();
  std::uint64_t finish_request();
  // The number of the newest change handed over so far.
  std::uint64_t last_handed_over() { return writer().last_submitted(); }

  // Returns once the change with this number (and every earlier one) is
  // durable. Thread safe; call it without the state lock.
  void wait_durable(std::uint64_t number);
  // The newest number durable now, without waiting; 0 before the store is
  // open. Thread safe.
  std::uint64_t durable_up_to() const { return writer_ ? writer_->durable_up_to() : 0; }
  // Every change handed over so far is durable on return. Thread safe.
  void make_durable();
  // Every change handed over so far in its file on disk and the journal
  // empty, waiting at most `limit`: for an orderly stop and for tests.
  // False when that could not be done in time. Thread safe.
  bool write_all_to_files(std::chrono::steady_clock::duration limit = std::chrono::seconds(30));
  WriterStatus writer_status() const;
  const SaveCounters& counters() const { return counters_; }

  // For a backup of the running world (SaveWriter::pause_checkpoints and
  // pending_snapshot): thread safe once the store is open; the pause is
  // taken without the state lock, the snapshot under it.
  void pause_checkpoints() { writer().pause_checkpoints(); }
  void resume_checkpoints() { writer().resume_checkpoints(); }
  SaveWriter::Snapshot pending_snapshot() { return writer().pending_snapshot(); }

  // What a restart would load, changing nothing: the account's newest save
  // in the journal (read once per store), else its files. For offline tools
  // that may run beside a server.
  Result<Account> peek_account(std::string_view name);

  // Ok when the name was free and its index entry (kIndexEntrySize bytes:
  // the owner's account name, zero-filled) has been claimed; failed, with
  // why, when it is taken, unusable, or its entry cannot be looked at.
  Result<void> register_character_name(std::string_view account_name, std::string_view character_name);
  // Removes the name's index entry only when it names the owner: a name the
  // account never registered (a character made from a template) may belong
  // to another account, and freeing it would let a third account take it.
  void unregister_character_name(std::string_view character_name, std::string_view owner_account);

  void export_account(const Account& account, std::int32_t number);
  void save_seal(std::int32_t number, const Seal& seal);
  // Absent when no seal has the number; failed when its file cannot be
  // read or is damaged.
  Result<Seal> load_seal(std::int32_t number);

  // Replaces a file that other programs read (0666 before the umask): the
  // shared values, the guild list, the shop, the status page.
  void write_shared_file(TextFile file);
  // Such a file as the changes handed over so far leave it: what start-up,
  // a reload and the periodic rewrite read, never an older file on disk.
  Result<std::string> read_shared_file(const std::filesystem::path& path);
  // read_shared_file as a text reader: UTF-8 only, without a byte order mark.
  TextReader text_reader();

  // Records in the request's group that this import file has been applied
  // (its content as read), so a restart after the group is durable removes
  // it, or moves it to `moved_to`, instead of applying it again. Answers the
  // change's number, for import_settled.
  std::uint64_t note_import_done(const std::filesystem::path& file, std::string_view content,
                                 const std::optional<std::filesystem::path>& moved_to);
  // The import file with this content was applied and has not left its
  // folder yet: it must be removed (or moved) again, never applied again.
  struct AppliedImport {
    std::uint64_t number;
    std::optional<std::filesystem::path> movedTo;
  };
  std::optional<AppliedImport> unsettled_import(const std::filesystem::path& file, std::string_view content);
  // The import file of that change has been removed or moved and its
  // folder flushed. Thread safe.
  void import_settled(const std::filesystem::path& file, std::uint64_t number);
  // It could not be: the change stays in the journal. Thread safe.
  void import_unsettled(const std::filesystem::path& file, const std::string& reason);
  // The file system every private file goes through. Thread safe.
  const std::shared_ptr<FileSystem>& file_system() const { return fs_; }

  const std::filesystem::path& root() const { return root_; }
  // Stops the journal writer after a last attempt to write everything into
  // the files; the next operation opens the store again. For tests, which
  // move between scratch folders and swap file systems.
  void close();
  void use_file_system(std::shared_ptr<FileSystem> fs);
  // The journal writer's pacing from the next open on.
  void set_writer_pacing(WriterPacing pacing) { pacing_ = pacing; }
  // Closes the store and roots it in another folder: tests keep one world
  // (costly to build) and give each case a scratch folder of its own.
  void move_to(std::filesystem::path root);

 private:
  Result<void> write(const PendingChange& change, FlushList& flushes) override;
  Result<void> write_account(const Account& account, FlushList& flushes);
  Result<void> replay_import(const JournalItem& item, FlushList& flushes);
  SaveWriter& writer();
  std::uint64_t submit(JournalItem item);
  std::string relative(const std::filesystem::path& path) const;
  Result<Account> or_xml_form(Result<Account> binary, std::string_view name);
  // The newest change to the file not yet made, counted in the request's needs.
  std::optional<SaveWriter::Pending> pending_file(const std::filesystem::path& path);
  // The file as the changes handed over so far leave it.
  Result<std::string> read_newest(const std::filesystem::path& path) { return read_newest(*fs_, path); }
  Result<std::string> read_newest(FileSystem& fs, const std::filesystem::path& path);
  void needs(std::uint64_t number) { requestNeeds_ = std::max(requestNeeds_, number); }

  std::filesystem::path root_;
  std::shared_ptr<FileSystem> fs_;      // files that hold players' data (0600)
  std::shared_ptr<FileSystem> shared_;  // files other programs read
  SaveCounters counters_;
  // Accounts whose binary form could not be written at a checkpoint, told
  // once per fault. Checkpoints only, one at a time; declared before the
  // writer, whose last checkpoint on its way out still uses it.
  std::set<std::string> binaryFailures_;
  std::unique_ptr<SaveWriter> writer_;
  WriterPacing pacing_;
  bool inRequest_ = false;
  std::uint64_t requestNeeds_ = 0;
  std::optional<JournalContents> peekedJournal_;  // what peek_account found in the journal
};

// For the requests whose answer never depends on the save: the game server
// is never told of a failed one. The one failure save_account answers at
// once is a name that cannot be stored, which a logged-in account never has
// (it was loaded under that name); a file that cannot be written is reported
// by the journal writer, which keeps the change and tries again.
void save_account_regardless(AccountStore& store, const Account& account);

}  // namespace quorv

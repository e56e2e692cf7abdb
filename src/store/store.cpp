/*
 * Turns account, index, export, seal and shared-file operations into journal items, and later puts
 * those items into their files when the journal writer calls back through write(). A change
 * travels from submit() to the writer's queue and on to its file. Reads look for a pending change
 * first and go to disk when there is none. Both directions feed requestNeeds_, the highest change
 * number the current request made or read, which finish_request() hands out for its replies to
 * wait on. Keys are paths relative to root_, except an account's, which is its name.
 */
#include "store/store.h"

#include <fmt/format.h>

#include <tuple>

#include "base/activity_log.h"
#include "base/atomic_file.h"
#include "base/file_system.h"
#include "base/text.h"
#include "records/layout.h"
#include "store/account_folder.h"
#include "store/journal_format.h"
#include "xml/account_xml.h"
#include "xml/seal_xml.h"

namespace quorv {
namespace {

// The export file: a fixed 9-byte head, the account as in Account.bin, and
// 32 zero bytes.
constexpr std::string_view kExportHead{"\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00", 9};
constexpr std::size_t kExportTail = 32;

// ./account/<L>: the folder holding an account's folder and its XML form.
std::filesystem::path account_shelf(const std::filesystem::path& root, std::string_view name) {
  return root / "account" / folder_letter(name);
}

// Sits beside the account's folder, not in it: "bob" has the folder account/B/bob and the XML form
// account/B/bob.xml.
std::filesystem::path xml_path(const std::filesystem::path& root, std::string_view name) {
  return account_shelf(root, name) / (std::string(name) + ".xml");
}

// The file's name is the character and its content the owner, so "Ana" is looked up at char/A/Ana
// without searching.
std::filesystem::path index_entry(const std::filesystem::path& root, std::string_view character_name) {
  return root / "char" / folder_letter(character_name) / character_name;
}

std::filesystem::path seal_path(const std::filesystem::path& root, std::int32_t number) {
  return root / "seal" / fmt::format("{}.xml", number);
}

// An index entry's content: the owning account's name, cut or zero-padded to
// 16 bytes.
std::string index_content(std::string_view account_name) {
  // Claiming writes this block and releasing compares against it, so both must build it here.
  // "bob" becomes 3 letters and 13 zero bytes; a name of 20 bytes keeps its first 16.
  std::string content(account_name.substr(0, kIndexEntrySize));
  content.resize(kIndexEntrySize, '\0');
  return content;
}

// Absence and read failures pass through unchanged; only content that was read can turn into the
// UTF-8 failure.
Result<std::string> read_utf8_file(FileSystem& fs, const std::filesystem::path& file) {
  Result<std::string> text = fs.read_file(file);
  if (text && !is_valid_utf8(*text)) return Result<std::string>::failure("não é UTF-8 válido");
  return text;
}

// The XML form, when no binary form could be had.
Result<Account> load_account_xml(FileSystem& fs, const std::filesystem::path& file) {
  const Result<std::string> text = read_utf8_file(fs, file);
  // An absent result also tests false, so it has to be told apart before the failure test below;
  // otherwise a free name would be reported as a damaged account.
  if (text.is_absent()) return Result<Account>::absent();
  if (!text) return Result<Account>::failure(file.string() + ": " + text.reason());
  if (std::optional<Account> account = read_account_xml(*text)) return Result<Account>::found(*account);
  return Result<Account>::failure(file.string() + ": XML malformado ou sem a raiz account");
}

}  // namespace

AccountStore::AccountStore(std::filesystem::path root) : root_(std::move(root)), fs_(private_file_system()), shared_(posix_file_system()) {}

// Members are initialised in declaration order, fs_ before shared_, so fs_ takes its copy before
// the argument is moved away.
AccountStore::AccountStore(std::filesystem::path root, std::shared_ptr<FileSystem> fs)
    : root_(std::move(root)), fs_(fs), shared_(std::move(fs)) {}

// Members are destroyed in reverse order of declaration, so writer_ stops its threads while the
// file systems, root_, counters_ and binaryFailures_ still exist. Its last checkpoint calls
// write(), which uses them; a new member that write() needs must be declared before writer_ too.
AccountStore::~AccountStore() = default;

SaveWriter& AccountStore::writer() {
  if (!writer_) {
    const Result<Recovery> opened = open();
    // Having a writer is what counts here, since the function must return a reference to one.
    // Without it there is nowhere to put a change, so the process stops rather than go on with
    // changes that would not be journaled.
    if (!writer_) {
      warn(WarningKind::kDisk, "AVISO: o diário não pôde ser aberto: {}", opened.reason());
      std::abort();
    }
  }
  return *writer_;
}

void save_account_regardless(AccountStore& store, const Account& account) {
  std::ignore = store.save_account(account);
}

// Works on the text of the paths alone, without touching the disk. Normalising both sides gives
// one file one key however its path was spelled, which pending lookups depend on: with root "/w",
// both "/w/char/A/Ana" and "/w/./char/A/Ana" become "char/A/Ana". A file outside, such as "/x/f",
// becomes "../x/f".
std::string AccountStore::relative(const std::filesystem::path& path) const {
  return path.lexically_normal().lexically_relative(root_.lexically_normal()).string();
}

std::uint64_t AccountStore::submit(JournalItem item) {
  // An account's key is a name already checked by save_account(), not a path, so the test leaves
  // it out. A refused item answers 0, is not queued and leaves the request's needs as they were.
  if (item.kind != JournalItem::Kind::kAccount && !is_path_below_root(item.key)) {
    warn(WarningKind::kDisk, "AVISO: {} fica fora da pasta de trabalho {}; não gravado", item.key, root_.string());
    return 0;
  }
  SaveWriter& journal = writer();
  const std::uint64_t number = journal.submit(PendingChange{std::move(item)});
  needs(number);
  // Inside a request the group stays open until finish_request(), which is what makes the
  // request's changes durable together. Outside one, nobody else would close it.
  if (!inRequest_) journal.close_group();
  return number;
}

void AccountStore::start_request() {
  // Opens the store, if need be, before the request's state is set.
  writer();
  inRequest_ = true;
  requestNeeds_ = 0;
}

std::uint64_t AccountStore::finish_request() {
  inRequest_ = false;
  writer().close_group();
  // The number is the maximum, not a count: a request that read pending change 12 and made 15 and
  // 16 answers 16, one that only read 12 answers 12, and one that did neither answers 0.
  return std::exchange(requestNeeds_, 0);
}

void AccountStore::wait_durable(std::uint64_t number) {
  // Without a writer no change has been handed over, so there is nothing to wait for, and waiting
  // does not open the store.
  if (writer_) writer_->wait_durable(number);
}

void AccountStore::make_durable() {
  // The number is taken once, so changes submitted during the wait are not waited for. A change in
  // a group still open becomes durable only after that group is closed, so a request must not call
  // this between its own change and finish_request().
  if (writer_) writer_->wait_durable(writer_->last_submitted());
}

bool AccountStore::write_all_to_files(std::chrono::steady_clock::duration limit) {
  return writer().write_all_to_files(limit);
}

void AccountStore::close() {
  // Goes first: destroying the writer makes its last attempt to write what is owed, through
  // write() on this object. The journal contents kept for peek_account() are dropped as well, so
  // the next peek reads the journal again.
  writer_.reset();
  peekedJournal_.reset();
  inRequest_ = false;
  requestNeeds_ = 0;
}

void AccountStore::use_file_system(std::shared_ptr<FileSystem> fs) {
  // Must come before the swap, so that what is still owed is written through the file systems it
  // was meant for.
  close();
  fs_ = fs;
  shared_ = std::move(fs);
}

void AccountStore::move_to(std::filesystem::path root) {
  // Must come before root_ changes: keys are relative, and changes still owed would otherwise be
  // written below the new folder.
  close();
  root_ = std::move(root);
}

WriterStatus AccountStore::writer_status() const { return writer_ ? writer_->status() : WriterStatus{}; }

Result<Account> AccountStore::load_account(std::string_view name) {
  if (!is_usable_name(name)) return Result<Account>::absent();
  if (auto newest = writer().pending(JournalItem::Kind::kAccount, std::string(name))) {
    // The answer rests on a change that a crash could still lose, so the request's replies must
    // wait for it too.
    needs(newest->number);
    const PendingChange& change = *newest->change;
    return Result<Account>::found(account_of(change.item));
  }
  return or_xml_form(AccountFolder(*fs_, account_shelf(root_, name) / name).load(), name);
}

// The XML form still answers when the binary form cannot be read; only when
// neither gives an account does the damage matter.
Result<Account> AccountStore::or_xml_form(Result<Account> binary, std::string_view name) {
  if (binary) return binary;
  Result<Account> xml = load_account_xml(*fs_, xml_path(root_, name));
  // A binary failure wins over an absent or failed XML form, so a damaged account is not mistaken
  // for a free name. With the binary form merely absent, the XML result stands: absent when there
  // is no such file, failed when it is damaged.
  if (!xml && binary.failed()) return binary;
  return xml;
}

// Reads the journal directly instead of through writer(), which would open the store, replay
// changes into the files and start threads.
Result<Account> AccountStore::peek_account(std::string_view name) {
  if (!is_usable_name(name)) return Result<Account>::absent();
  // A journal a tool cannot read leaves it the files alone.
  if (!peekedJournal_) peekedJournal_ = read_journal(*fs_, root_).value().value_or(JournalContents{});
  if (const auto saved = peekedJournal_->newest.find(std::string(name)); saved != peekedJournal_->newest.end()) {
    return Result<Account>::found(saved->second);
  }
  return or_xml_form(AccountFolder(*fs_, account_shelf(root_, name) / name).peek(), name);
}

Result<void> AccountStore::save_account(const Account& account) {
  const std::string name = account.username.text();
  if (!is_usable_name(name)) return Result<void>::failure(fmt::format("nome de conta inutilizável: \"{}\"", name));
  const std::vector<std::uint8_t> image = encode_account(account);
  // The image was encoded above, so later edits to the account do not reach this save. The
  // returned number needs no test, since submit() refuses only items keyed by a path.
  submit(JournalItem{JournalItem::Kind::kAccount, name, std::string(image.begin(), image.end())});
  return Result<void>::ok();
}

Result<void> AccountStore::write(const PendingChange& change, FlushList& flushes) {
  const JournalItem& item = change.item;
  const std::filesystem::path path = root_ / item.key;
  switch (item.kind) {
    case JournalItem::Kind::kAccount:
      return write_account(account_of(item), flushes);
    case JournalItem::Kind::kPrivateFile:
    case JournalItem::Kind::kSharedFile: {
      // The kind travels with the item through the journal, so a change replayed after a restart
      // still goes through the right file system.
      FileSystem& fs = item.kind == JournalItem::Kind::kPrivateFile ? *fs_ : *shared_;
      if (Result<void> replaced = replace_file_unflushed(fs, path, item.data); replaced.failed()) return replaced;
      flushes.file(path);
      return Result<void>::ok();
    }
    case JournalItem::Kind::kRemoval:
      if (Result<void> removed = fs_->remove(path); removed.failed()) return removed;
      // A removal changes the folder, not a file, so the folder is what has to be flushed for it
      // to last.
      flushes.folder(path.parent_path());
      return Result<void>::ok();
    case JournalItem::Kind::kImportDone:
      return replay_import(item, flushes);
  }
  return Result<void>::failure("tipo desconhecido");
}

Result<void> AccountStore::write_account(const Account& account, FlushList& flushes) {
  const std::string name = account.username.text();
  AccountFolder folder(*fs_, account_shelf(root_, name) / name);
  Result<void> binary = folder.replace(account, flushes);
  if (binary.is_ok()) {
    // Forgetting the name lets a later fault be told again; while failures go on, the insert below
    // succeeds once and the warning appears once.
    binaryFailures_.erase(name);
    return binary;
  }
  // An XML form written now would never be read: the binary form comes first.
  if (folder.has_binary_form()) {
    if (binaryFailures_.insert(name).second) warn(WarningKind::kDisk, "AVISO: falha ao gravar {} em binário — sem fallback para XML", name);
    return binary;
  }
  const std::filesystem::path xml = xml_path(root_, name);
  // When both forms fail, the binary form's reason is the one passed on.
  if (replace_file_unflushed(*fs_, xml, write_account_xml(account)).failed()) return binary;
  flushes.file(xml);
  log_warn(WarningKind::kDisk, "gravação conta={} resultado=binário falhou, gravada em XML", name);
  // The account is in a file a load will find, as no binary form stands before it, so the change
  // counts as written.
  return Result<void>::ok();
}

// At start-up only: a file whose change is durable goes now, unless the
// operator has put another file under its name since.
Result<void> AccountStore::replay_import(const JournalItem& item, FlushList& flushes) {
  const std::filesystem::path file = root_ / item.key;
  const ImportDone done = parse_import_done(item.data);
  const Result<std::string> content = fs_->read_file(file);
  // A file that cannot be read now may well be the one applied: the record
  // stays until it can be told, or the file would be applied again.
  if (content.failed()) return Result<void>::failure(fmt::format("{}: {}", file.string(), content.reason()));
  // Either the file has already left or other content now has its name. Both count as done, so the
  // record need not be kept and the other file is left alone.
  if (!content || content_digest(without_byte_order_mark(*content)) != done.digest) return Result<void>::ok();
  if (done.movedTo.empty()) {
    if (Result<void> removed = fs_->remove(file); removed.failed()) return removed;
  } else {
    const std::filesystem::path to = root_ / done.movedTo;
    // The rename needs its target folder to exist. It then changes two folders, and both are
    // listed for flushing: the target here, the source below, where a plain removal needs it as
    // well.
    if (Result<void> made = fs_->create_folders(to.parent_path()); made.failed()) return made;
    if (Result<void> moved = fs_->rename(file, to); moved.failed()) return moved;
    flushes.folder(to.parent_path());
  }
  flushes.folder(file.parent_path());
  return Result<void>::ok();
}

std::uint64_t AccountStore::note_import_done(const std::filesystem::path& file, std::string_view content,
                                             const std::optional<std::filesystem::path>& moved_to) {
  // An empty target means the file is to be removed rather than moved; replay_import() and
  // unsettled_import() read it that way.
  const std::string to = moved_to ? relative(*moved_to) : std::string();
  return submit(
      JournalItem{JournalItem::Kind::kImportDone, relative(file), import_done_data(content_digest(content), to)});
}

std::optional<AccountStore::AppliedImport> AccountStore::unsettled_import(const std::filesystem::path& file,
                                                                          std::string_view content) {
  const auto applied = writer().unsettled_import(relative(file));
  if (!applied) return std::nullopt;
  const ImportDone done = parse_import_done(applied->change->item.data);
  // A different digest means a new file under the same name, which has not been applied, so the
  // caller must not skip it.
  if (done.digest != content_digest(content)) return std::nullopt;
  needs(applied->number);
  return AppliedImport{applied->number, done.movedTo.empty() ? std::nullopt : std::optional(root_ / done.movedTo)};
}

void AccountStore::import_settled(const std::filesystem::path& file, std::uint64_t number) {
  // Does not open the store when there is no writer, as no change could be waiting to be settled.
  if (writer_) writer_->import_settled(relative(file), number);
}

void AccountStore::import_unsettled(const std::filesystem::path& file, const std::string& reason) {
  if (writer_) writer_->import_unsettled(relative(file), reason);
}

std::optional<SaveWriter::Pending> AccountStore::pending_file(const std::filesystem::path& path) {
  // The change found can be a removal, so callers must check its kind before using its data.
  auto newest = writer().pending(JournalItem::Kind::kPrivateFile, relative(path));
  if (newest) needs(newest->number);
  return newest;
}

Result<std::string> AccountStore::read_newest(FileSystem& fs, const std::filesystem::path& path) {
  if (const auto change = pending_file(path)) {
    // The old file may still be on disk until the next checkpoint; reading it would bring back
    // what has been removed.
    if (change->change->item.kind == JournalItem::Kind::kRemoval) return Result<std::string>::absent();
    return Result<std::string>::found(change->change->item.data);
  }
  return fs.read_file(path);
}

Result<std::string> AccountStore::read_shared_file(const std::filesystem::path& path) {
  return read_newest(*shared_, path);
}

TextReader AccountStore::text_reader() {
  // Holds a pointer to the store, so it must not outlive it, and each read counts towards the
  // current request's needs. Absent and unreadable files both come back as no text.
  return [this](const std::filesystem::path& path) -> std::optional<std::string> {
    Result<std::string> text = read_shared_file(path);
    if (!text) return std::nullopt;
    return as_text(std::move(*text));
  };
}

// Requests run one at a time under the state lock, so the test here and the
// claim handed over cannot be split by another claim of the same name.
Result<void> AccountStore::register_character_name(std::string_view account_name,
                                                   std::string_view character_name) {
  if (!is_usable_name(account_name) || !is_usable_name(character_name)) {
    return Result<void>::failure("nome inutilizável");
  }
  const std::filesystem::path entry = index_entry(root_, character_name);
  if (const auto change = pending_file(entry)) {
    // A pending removal frees the name at once, though its old entry may still be on disk, so the
    // disk is consulted only when no change is pending.
    if (change->change->item.kind != JournalItem::Kind::kRemoval) return Result<void>::failure("nome em uso");
  } else if (fs_->kind(entry) != EntryKind::kNone) {
    // Also an entry the system cannot look at: it may name another account.
    return Result<void>::failure("nome em uso");
  }
  submit(JournalItem{JournalItem::Kind::kPrivateFile, relative(entry), index_content(account_name)});
  return Result<void>::ok();
}

void AccountStore::unregister_character_name(std::string_view character_name, std::string_view owner_account) {
  if (!is_usable_name(character_name)) return;
  const std::filesystem::path entry = index_entry(root_, character_name);
  const Result<std::string> content = read_newest(entry);
  // An entry that cannot be read may name another account: it stays, and
  // the name stays taken, rather than free a name that is not ours.
  if (content.failed()) {
    warn(WarningKind::kDisk, "AVISO: entrada de índice {} ilegível ({}) — nome não liberado", entry.string(), content.reason());
  }
  // The whole 16-byte block must match, padding included. A claim still waiting in the journal is
  // found as well, and the removal then follows it in order.
  if (content && *content == index_content(owner_account)) {
    submit(JournalItem{JournalItem::Kind::kRemoval, relative(entry), {}});
  }
}

void AccountStore::export_account(const Account& account, std::int32_t number) {
  const std::string name = account.username.text();
  if (!is_usable_name(name)) return;
  const std::vector<std::uint8_t> image = encode_account(account);
  std::string content(kExportHead);
  // The parts must be appended in this order; the result is 9 bytes of head, the image, then 32 of
  // tail. For "bob" and number 3 it goes to export/account3/bob.
  content.append(image.begin(), image.end());
  content.append(kExportTail, '\0');
  submit(JournalItem{JournalItem::Kind::kPrivateFile,
                     relative(root_ / "export" / fmt::format("account{}", number) / name), std::move(content)});
}

void AccountStore::save_seal(std::int32_t number, const Seal& seal) {
  submit(JournalItem{JournalItem::Kind::kPrivateFile, relative(seal_path(root_, number)), write_seal_xml(seal)});
}

void AccountStore::write_shared_file(TextFile file) {
  submit(JournalItem{JournalItem::Kind::kSharedFile, relative(file.path), std::move(file.text)});
}

Result<Seal> AccountStore::load_seal(std::int32_t number) {
  const std::filesystem::path path = seal_path(root_, number);
  const Result<std::string> text = read_newest(path);
  if (text.is_absent()) return Result<Seal>::absent();
  if (text.failed()) return Result<Seal>::failure(fmt::format("{}: {}", path.string(), text.reason()));
  // Text that is not UTF-8 is not parsed at all and ends in the same failure as XML that cannot be
  // understood.
  std::optional<Seal> seal = is_valid_utf8(*text) ? read_seal_xml(*text, number) : std::nullopt;
  if (!seal) return Result<Seal>::failure(fmt::format("{}: danificado", path.string()));
  return Result<Seal>::found(std::move(*seal));
}

}  // namespace quorv

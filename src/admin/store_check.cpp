/*
 * Lists the accounts stored under a working folder and checks them, and the character-name index,
 * without writing. Checker first reads what the journal still owes, then walks the accounts,
 * collecting each one's character names, then holds every index entry against those names, and
 * last counts characters no entry covers. Each pass relies on the maps filled by the ones before
 * it, so their order matters. Owed journal data takes the place of what the files hold, and
 * problems are gathered as findings, so one bad file does not stop the check.
 */
#include "admin/store_check.h"

#include <fmt/format.h>

#include <map>
#include <set>
#include <utility>
#include <system_error>

#include "base/atomic_file.h"
#include "base/file_system.h"
#include "base/text.h"
#include "records/layout.h"
#include "store/account_folder.h"
#include "store/journal_reader.h"
#include "store/store.h"
#include "xml/account_xml.h"

namespace quorv {
namespace {

constexpr std::string_view kXmlSuffix = ".xml";
// Temporaries and commit markers of the server's own writes.

struct Entry {
  std::string name;
  std::filesystem::path path;
  bool folder;
};

// The entries of a folder, symbolic links not followed; none when it cannot
// be listed.
std::vector<Entry> entries_of(const std::filesystem::path& folder) {
  std::vector<Entry> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A failed step ends the walk and keeps the entries gathered so far.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(kOwnPrefix)) continue;
    // Has its own error code, so an entry whose kind cannot be read is taken as a file and does
    // not end the walk. is_directory follows links, hence the second test: a link to a folder is
    // not a folder here.
    std::error_code kind_ec;
    entries.push_back({std::move(name), it->path().lexically_normal(), it->is_directory(kind_ec) && !it->is_symlink(kind_ec)});
  }
  return entries;
}

// Good for one run: the maps only ever grow, and run moves the result out at its end.
class Checker {
 public:
  explicit Checker(const std::filesystem::path& root) : root_(root), fs_(posix_file_system()) {}

  StoreCheck run(const CheckProgress& progress) {
    read_journal_owed();
    const std::vector<StoredAccount> accounts = list_stored_accounts(root_);
    for (const StoredAccount& account : accounts) {
      check_letter(account);
      account.binary ? check_folder(account) : check_xml(account);
      ++result_.accounts;
      if (progress) progress(result_.accounts, accounts.size());
    }
    check_index();
    count_characters_without_entry();
    return std::move(result_);
  }

 private:
  void damage(const std::filesystem::path& path, std::string what) { result_.damage.push_back({path, std::move(what)}); }

  // Loads look an account up under the letter of its name only.
  void check_letter(const StoredAccount& account) {
    const std::string letter = folder_letter(account.name);
    if (account.path.parent_path().filename() != letter) {
      damage(account.path, fmt::format("fora da pasta da sua letra ({}): o servidor nunca o encontra", letter));
    }
  }

  void check_folder(const StoredAccount& stored) {
    AccountFolder folder(*fs_, stored.path);
    if (folder.commit_pending()) {
      result_.notes.push_back({stored.path, "gravação confirmada ainda não concluída; o servidor a conclui no próximo acesso"});
    }
    // Absent and unreadable are different cases: an absent character file is skipped, while one
    // that is there but cannot be read is damage. Account.bin is damage either way.
    for (const auto& [name, bytes, absent] : folder.peek_files()) {
      const bool account_file = name == "Account.bin";
      const std::size_t expected = account_file ? kAccountSize : kPlayerSize;
      // A load takes an absent Chars file's slot from Account.bin: nothing
      // is lost, and older versions wrote no Chars files at all.
      if (!bytes && (absent && !account_file)) continue;
      if (!bytes) {
        damage(stored.path / name, absent ? "ausente" : "ilegível");
      } else if (bytes->size() != expected) {
        damage(stored.path / name, fmt::format("{} bytes, esperado {}", bytes->size(), expected));
      }
    }
    if (const Result<Account> account = folder.peek()) check_account(stored, *account, stored.path / "Account.bin");
  }

  void check_xml(const StoredAccount& stored) {
    const Result<std::string> text = fs_->read_file(stored.path);
    // A failed read, bytes that are not UTF-8 and XML that does not parse all end as an empty
    // optional, and so as the same finding.
    const std::optional<Account> account =
        text && is_valid_utf8(*text) ? read_account_xml(*text) : std::optional<Account>{};
    if (!account) return damage(stored.path, "XML ilegível ou mal formado");
    check_account(stored, *account, stored.path);
  }

  // The journal's newest account saves and index changes, which the files
  // receive at the next checkpoint.
  void read_journal_owed() {
    Result<JournalContents> journal = read_journal(*fs_, root_);
    if (!journal) {
      // A journal that is merely absent owes nothing and is no damage.
      if (journal.failed()) damage(root_ / kJournalFile, journal.reason());
      return;
    }
    result_.journalRecords = journal->records;
    journalAccounts_ = std::move(journal->newest);
    // Batches are taken in order and later items overwrite earlier ones, so an entry written and
    // then removed ends as a removal. The removal is kept as an empty value, not erased, because
    // check_index must know to ignore the file still on disk.
    for (const JournalBatch& batch : journal->batches) {
      for (const JournalItem& item : batch) {
        if (!item.key.starts_with("char/")) continue;
        if (item.kind == JournalItem::Kind::kRemoval) {
          journalIndex_.insert_or_assign(item.key, std::nullopt);
        } else if (item.kind == JournalItem::Kind::kPrivateFile) {
          journalIndex_.insert_or_assign(item.key, item.data);
        }
      }
    }
  }

  void check_account(const StoredAccount& stored, const Account& on_disk, const std::filesystem::path& file) {
    const auto owed = journalAccounts_.find(stored.name);
    // An owed save replaces the disk copy whole, so both the name test and the character names
    // below come from the journal's version.
    const Account& account = owed != journalAccounts_.end() ? owed->second : on_disk;
    const std::string username = account.username.text();
    if (username != stored.name) {
      damage(file, fmt::format("username \"{}\" difere do nome \"{}\"", username, stored.name));
    }
    // Creates the set even for an account with no characters. check_index_entry needs that to tell
    // an account it has never seen from one that lacks the character.
    std::set<std::string>& names = characters_[stored.name];
    for (const Player& character : account.characters) {
      if (std::string name = character.base.name.text(); !name.empty()) names.insert(std::move(name));
    }
  }

  // Every entry names its owner, who must hold a character of that name.
  void check_index() {
    // A working copy: each file found on disk takes its key out, so what remains afterwards are
    // entries that exist only in the journal.
    std::map<std::string, std::optional<std::string>> owed = journalIndex_;
    for (const Entry& shelf : entries_of(root_ / "char")) {
      if (!shelf.folder) continue;
      for (const Entry& entry : entries_of(shelf.path)) {
        if (entry.folder) continue;
        // Journal keys are paths relative to the root, such as "char/A/ANNA". An empty node means
        // the journal says nothing about this file; a node with no content means a removal is
        // owed.
        const auto from_journal = owed.extract("char/" + shelf.name + "/" + entry.name);
        if (!from_journal.empty() && !from_journal.mapped()) continue;  // removed at the next checkpoint
        ++result_.indexEntries;
        // Passing nothing makes check_index_entry read the file; otherwise the owed bytes are
        // checked in its place.
        check_index_entry(shelf.name, entry, from_journal.empty() ? std::nullopt : from_journal.mapped());
      }
    }
    for (const auto& [key, content] : owed) {
      // The removal of a file that is already gone leaves nothing to check.
      if (!content) continue;
      const std::filesystem::path path = root_ / key;
      ++result_.indexEntries;
      check_index_entry(path.parent_path().filename().string(), Entry{path.filename().string(), path, false}, content);
    }
  }

  void count_characters_without_entry() {
    for (const auto& [account, names] : characters_) {
      for (const std::string& name : names) {
        // Compares names alone, so an entry that points to another account still counts as one
        // here; check_index_entry reports that case.
        if (!indexed_.contains(name)) ++result_.charactersWithoutEntry;
      }
    }
  }

  void check_index_entry(std::string_view shelf, const Entry& entry, const std::optional<std::string>& owed) {
    // Noted before any test, so a character whose entry is damaged is not also counted as having
    // none.
    indexed_.insert(entry.name);
    if (folder_letter(entry.name) != shelf) damage(entry.path, "fora da pasta da sua letra");
    const Result<std::string> content = owed ? Result<std::string>::found(*owed) : fs_->read_file(entry.path);
    if (!content) return damage(entry.path, "ilegível");
    if (content->size() != kIndexEntrySize) {
      damage(entry.path, fmt::format("{} bytes, esperado {}", content->size(), kIndexEntrySize));
    }
    // The owner ends at the first zero byte: "JOE" followed by zeros gives "JOE". With no zero
    // byte, find returns npos and the whole content is the name. An entry of the wrong size gets
    // this far too and may yield a second finding.
    const std::string owner = content->substr(0, content->find('\0'));
    const auto found = characters_.find(owner);
    if (found == characters_.end()) {
      damage(entry.path, fmt::format("aponta para a conta \"{}\", que não existe", owner));
    } else if (!found->second.contains(entry.name)) {
      damage(entry.path, fmt::format("a conta \"{}\" não tem personagem com esse nome", owner));
    }
  }

  // A reference to the caller's path, which must outlive the checker; check_store uses the checker
  // within a single expression.
  const std::filesystem::path& root_;
  std::shared_ptr<FileSystem> fs_;
  StoreCheck result_;
  std::map<std::string, std::set<std::string>> characters_;  // by account name
  std::set<std::string> indexed_;                            // names with an index entry
  std::map<std::string, Account> journalAccounts_;           // owed saves, by account name
  std::map<std::string, std::optional<std::string>> journalIndex_;  // owed entries; nothing: removed
};

}  // namespace

std::vector<StoredAccount> list_stored_accounts(const std::filesystem::path& root) {
  // By name, then letter folder: an account filed under a wrong letter is
  // listed beside the right one, never in its place.
  std::map<std::pair<std::string, std::string>, StoredAccount> found;
  for (const Entry& shelf : entries_of(root / "account")) {
    if (!shelf.folder) continue;
    for (const Entry& entry : entries_of(shelf.path)) {
      if (entry.folder) {
        // Overwrites, while the XML branch only inserts if the key is free. A folder JOE and a
        // file JOE.xml under one letter therefore give one binary account, whichever the directory
        // lists first.
        found.insert_or_assign({entry.name, shelf.name}, StoredAccount{entry.name, entry.path, true});
      } else if (entry.name.ends_with(kXmlSuffix) && entry.name.size() > kXmlSuffix.size()) {
        std::string name = entry.name.substr(0, entry.name.size() - kXmlSuffix.size());
        found.try_emplace({name, shelf.name}, StoredAccount{name, entry.path, false});
      }
    }
  }
  std::vector<StoredAccount> accounts;
  accounts.reserve(found.size());
  // The map's key order gives the sorting: by name, then by letter folder.
  for (auto& [name, account] : found) accounts.push_back(std::move(account));
  return accounts;
}

StoreCheck check_store(const std::filesystem::path& root, const CheckProgress& progress) {
  return Checker(root).run(progress);
}

}  // namespace quorv

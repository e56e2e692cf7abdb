#include "store/store.h"

#include <fmt/format.h>

#include "store/account_folder.h"
#include "store/account_xml.h"
#include "base/atomic_file.h"
#include "base/file_system.h"
#include "base/text.h"
#include "base/activity_log.h"
#include "records/layout.h"

namespace quorv {
namespace {

constexpr std::size_t kIndexEntrySize = 16;

// The export file: a fixed 9-byte head, the account as in Account.bin, and
// 32 zero bytes.
constexpr std::string_view kExportHead{"\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00", 9};
constexpr std::size_t kExportTail = 32;

// ./account/<L>: the folder holding an account's folder and its XML form.
std::filesystem::path account_shelf(const std::filesystem::path& root, std::string_view name) {
  return root / "account" / folder_letter(name);
}

std::filesystem::path xml_path(const std::filesystem::path& root, std::string_view name) {
  return account_shelf(root, name) / (std::string(name) + ".xml");
}

std::filesystem::path index_entry(const std::filesystem::path& root, std::string_view character_name) {
  return root / "char" / folder_letter(character_name) / character_name;
}

std::filesystem::path seal_path(const std::filesystem::path& root, std::int32_t number) {
  return root / "seal" / fmt::format("{}.xml", number);
}

// An index entry's content: the owning account's name, cut or zero-padded to
// 16 bytes.
std::string index_content(std::string_view account_name) {
  std::string content(account_name.substr(0, kIndexEntrySize));
  content.resize(kIndexEntrySize, '\0');
  return content;
}

Loaded<std::string> read_utf8_file(FileSystem& fs, const std::filesystem::path& file) {
  Loaded<std::string> text = fs.read_file(file);
  if (text && !is_valid_utf8(*text)) return Loaded<std::string>::unreadable("não é UTF-8 válido");
  return text;
}

// The XML form, when no binary form could be had.
Loaded<Account> load_account_xml(FileSystem& fs, const std::filesystem::path& file) {
  const Loaded<std::string> text = read_utf8_file(fs, file);
  if (text.is_absent()) return Loaded<Account>::absent();
  if (!text) return Loaded<Account>::unreadable(file.string() + ": " + text.reason());
  if (std::optional<Account> account = read_account_xml(*text)) return Loaded<Account>::found(*account);
  return Loaded<Account>::unreadable(file.string() + ": XML malformado ou sem a raiz account");
}

}  // namespace

AccountStore::AccountStore(std::filesystem::path root) : AccountStore(std::move(root), private_file_system()) {}

AccountStore::AccountStore(std::filesystem::path root, std::shared_ptr<FileSystem> fs)
    : root_(std::move(root)), fs_(std::move(fs)) {}

AccountStore::~AccountStore() = default;

Loaded<Account> AccountStore::load_account(std::string_view name) {
  if (!is_usable_name(name)) return Loaded<Account>::absent();
  if (writer_) {
    if (auto newest = writer_->pending(std::string(name))) {
      needs(newest->number);
      return Loaded<Account>::found(newest->value);
    }
  }
  return or_xml_form(AccountFolder(*fs_, account_shelf(root_, name) / name).load(), name);
}

// The XML form still answers when the binary form cannot be read; only when
// neither gives an account does the damage matter.
Loaded<Account> AccountStore::or_xml_form(Loaded<Account> binary, std::string_view name) {
  if (binary) return binary;
  Loaded<Account> xml = load_account_xml(*fs_, xml_path(root_, name));
  if (!xml && binary.is_unreadable()) return binary;
  return xml;
}

Loaded<Account> AccountStore::peek_account(std::string_view name) {
  if (!is_usable_name(name)) return Loaded<Account>::absent();
  // A journal a tool cannot read leaves it the files alone.
  if (!peekedJournal_) peekedJournal_ = read_journal(*fs_, root_).value().value_or(JournalContents{});
  if (const auto saved = peekedJournal_->newest.find(std::string(name)); saved != peekedJournal_->newest.end()) {
    return Loaded<Account>::found(saved->second);
  }
  return or_xml_form(AccountFolder(*fs_, account_shelf(root_, name) / name).peek(), name);
}

bool AccountStore::save_account(const Account& account) {
  const std::string name = account.username.text();
  if (!is_usable_name(name)) return false;
  if (writer_) {
    needs(writer_->submit(account));
    return true;
  }
  return write_account(account, true);
}

bool AccountStore::write_account(const Account& account, bool flushed) {
  const std::string name = account.username.text();
  AccountFolder folder(*fs_, account_shelf(root_, name) / name);
  if (flushed ? folder.save(account) : folder.overwrite(account)) return true;
  // An XML form written now would never be read: the binary form comes first.
  if (folder.has_binary_form()) {
    warn("AVISO: falha ao gravar {} em binário — sem fallback para XML", name);
    return false;
  }
  if (write_file_atomic(*fs_, xml_path(root_, name), write_account_xml(account))) {
    log_warn("gravação conta={} resultado=binário falhou, gravada em XML", name);
    return true;
  }
  log_warn("gravação conta={} resultado=falhou (binário e XML)", name);
  return false;
}

void AccountStore::start_journal() {
  writer_ = std::make_unique<SaveWriter>(
      fs_, root_, [this](const Account& account) { return write_account(account, false); }, counters_);
}

void AccountStore::change_file(FileChange change) {
  if (writer_) {
    needs(writer_->submit(std::move(change)));
  } else {
    (void)apply_file_change(change);
  }
}

std::optional<FileChange> AccountStore::pending_change(const std::filesystem::path& path) {
  if (!writer_) return std::nullopt;
  auto newest = writer_->pending_change(path);
  if (!newest) return std::nullopt;
  needs(newest->number);
  return std::move(newest->value);
}

Loaded<std::string> AccountStore::read_newest(const std::filesystem::path& path) {
  if (std::optional<FileChange> change = pending_change(path)) {
    if (!change->leaves_file()) return Loaded<std::string>::absent();
    return Loaded<std::string>::found(std::move(change->content));
  }
  return fs_->read_file(path);
}

bool AccountStore::exists_newest(const std::filesystem::path& path) {
  if (const std::optional<FileChange> change = pending_change(path)) return change->leaves_file();
  return fs_->kind(path) != EntryKind::kNone;
}

// Requests run one at a time under the state lock, so the test here and the
// claim handed over cannot be split by another claim of the same name.
bool AccountStore::register_character_name(std::string_view account_name, std::string_view character_name) {
  if (!is_usable_name(account_name) || !is_usable_name(character_name)) return false;
  const std::filesystem::path entry = index_entry(root_, character_name);
  if (exists_newest(entry)) return false;
  change_file({FileChange::Kind::kCreate, entry, index_content(account_name), fs_});
  return true;
}

void AccountStore::unregister_character_name(std::string_view character_name, std::string_view owner_account) {
  if (!is_usable_name(character_name)) return;
  const std::filesystem::path entry = index_entry(root_, character_name);
  const Loaded<std::string> content = read_newest(entry);
  if (content && *content == index_content(owner_account)) change_file({FileChange::Kind::kRemove, entry, {}, fs_});
}

void AccountStore::export_account(const Account& account, std::int32_t number) {
  const std::string name = account.username.text();
  if (!is_usable_name(name)) return;
  const std::vector<std::uint8_t> image = encode_account(account);
  std::string content(kExportHead);
  content.append(image.begin(), image.end());
  content.append(kExportTail, '\0');
  change_file({FileChange::Kind::kReplace, root_ / "export" / fmt::format("account{}", number) / name,
               std::move(content), fs_});
}

IoStatus AccountStore::save_seal(std::int32_t number, const Seal& seal) {
  const std::filesystem::path file = seal_path(root_, number);
  std::string content = write_seal_xml(seal);
  if (!replace_file_unflushed(*fs_, file, content)) {
    return IoStatus::failure(fmt::format("falha ao gravar {}", file.string()));
  }
  change_file({FileChange::Kind::kReplace, file, std::move(content), fs_});
  return IoStatus::ok();
}

void AccountStore::write_shared_file(TextFile file) {
  change_file({FileChange::Kind::kReplace, std::move(file.path), std::move(file.text), posix_file_system()});
}

std::optional<Seal> AccountStore::load_seal(std::int32_t number) {
  const Loaded<std::string> text = read_utf8_file(*fs_, seal_path(root_, number));
  if (!text) return std::nullopt;
  return read_seal_xml(*text, number);
}

}  // namespace quorv

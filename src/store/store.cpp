#include "store/store.h"

#include <fmt/format.h>

#include "store/account_folder.h"
#include "store/account_xml.h"
#include "base/atomic_file.h"
#include "base/file_system.h"
#include "base/text.h"
#include "base/console.h"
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

std::optional<std::string> read_utf8_file(FileSystem& fs, const std::filesystem::path& file) {
  std::optional<std::string> text = fs.read_file(file);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

}  // namespace

AccountStore::AccountStore(std::filesystem::path root) : AccountStore(std::move(root), posix_file_system()) {}

AccountStore::AccountStore(std::filesystem::path root, std::shared_ptr<FileSystem> fs)
    : root_(std::move(root)), fs_(std::move(fs)) {}

AccountStore::~AccountStore() = default;

std::optional<Account> AccountStore::load_account(std::string_view name) { return read_account(name, true); }

std::optional<Account> AccountStore::peek_account(std::string_view name) { return read_account(name, false); }

std::optional<Account> AccountStore::read_account(std::string_view name, bool complete_saves) {
  if (!is_usable_name(name)) return std::nullopt;
  AccountFolder folder(*fs_, account_shelf(root_, name) / name);
  if (std::optional<Account> account = complete_saves ? folder.load() : folder.peek()) return account;
  const std::optional<std::string> text = read_utf8_file(*fs_, xml_path(root_, name));
  if (!text) return std::nullopt;
  return read_account_xml(*text);
}

bool AccountStore::save_account(const Account& account) {
  const bool stored = store_account(account);
  ++(stored ? save_counts_.saved : save_counts_.failed);
  return stored;
}

bool AccountStore::store_account(const Account& account) {
  const std::string name = account.username.text();
  if (!is_usable_name(name)) return false;
  AccountFolder folder(*fs_, account_shelf(root_, name) / name);
  if (folder.save(account)) return true;
  // An XML form written now would never be read: the binary form comes first.
  if (folder.has_binary_form()) {
    say_err("AVISO: falha ao gravar {} em binário — sem fallback para XML", name);
    return false;
  }
  return write_file_atomic(*fs_, xml_path(root_, name), write_account_xml(account));
}

bool AccountStore::register_character_name(std::string_view account_name, std::string_view character_name) {
  if (!is_usable_name(account_name) || !is_usable_name(character_name)) return false;
  return create_file_atomic(*fs_, index_entry(root_, character_name), index_content(account_name));
}

void AccountStore::unregister_character_name(std::string_view character_name, std::string_view owner_account) {
  if (!is_usable_name(character_name)) return;
  const std::filesystem::path entry = index_entry(root_, character_name);
  if (fs_->read_file(entry) == index_content(owner_account)) fs_->remove(entry);
}

void AccountStore::export_account(const Account& account, std::int32_t number) {
  const std::string name = account.username.text();
  if (!is_usable_name(name)) return;
  const std::vector<std::uint8_t> image = encode_account(account);
  std::string content(kExportHead);
  content.append(image.begin(), image.end());
  content.append(kExportTail, '\0');
  (void)write_file_atomic(*fs_, root_ / "export" / fmt::format("account{}", number) / name, content);
}

void AccountStore::save_seal(std::int32_t number, const Seal& seal) {
  (void)write_file_atomic(*fs_, seal_path(root_, number), write_seal_xml(seal));
}

std::optional<Seal> AccountStore::load_seal(std::int32_t number) {
  const std::optional<std::string> text = read_utf8_file(*fs_, seal_path(root_, number));
  if (!text) return std::nullopt;
  return read_seal_xml(*text, number);
}

}  // namespace quorv

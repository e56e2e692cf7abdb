#include "store/account_folder.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "records/layout.h"

namespace quorv {
namespace {

struct BinaryFile {
  std::string_view target;     // relative to the account folder
  std::string_view temporary;  // in the account folder itself
};

// Account.bin first, then the slots in order. All temporaries sit in the
// account folder beside the marker, so one flush of that folder makes their
// names durable together with the marker's.
constexpr std::array<BinaryFile, 1 + kCharacterSlots> kFiles = {{
    {"Account.bin", ".quorv-new-Account.bin"},
    {"Chars/0.bin", ".quorv-new-Chars-0.bin"},
    {"Chars/1.bin", ".quorv-new-Chars-1.bin"},
    {"Chars/2.bin", ".quorv-new-Chars-2.bin"},
    {"Chars/3.bin", ".quorv-new-Chars-3.bin"},
}};

constexpr std::string_view kChars = "Chars";


std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<Account> AccountFolder::load() {
  // A committed save cut short is completed before anything is read; while
  // that cannot be done, its temporaries are the files that count.
  return read_account(commit_pending() && !roll_forward());
}

Result<Account> AccountFolder::peek() { return read_account(commit_pending()); }

std::array<AccountFolder::PeekedFile, 1 + kCharacterSlots> AccountFolder::peek_files() {
  const bool pending = commit_pending();
  std::array<PeekedFile, 1 + kCharacterSlots> files;
  for (std::size_t file = 0; file < files.size(); ++file) {
    Result<std::string> bytes = read(file, pending);
    const bool absent = bytes.is_absent();
    files[file] = {kFiles[file].target, bytes ? std::optional<std::string>(std::move(*bytes)) : std::nullopt, absent};
  }
  return files;
}

bool AccountFolder::commit_pending() { return fs_.kind(path(kCommitMarker)) != EntryKind::kNone; }

void AccountFolder::complete_cut_short_save() {
  if (commit_pending()) roll_forward();
}

Result<Account> AccountFolder::read_account(bool pending) {
  const Result<std::string> account_image = read(0, pending);
  if (account_image.is_absent()) return Result<Account>::absent();
  if (!account_image) return Result<Account>::failure(unreadable_reason(account_image));
  Account account = decode_account_image(as_bytes(*account_image));
  for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
    if (const Result<std::string> image = read(1 + slot, pending)) {
      account.characters[slot] = decode_player_image(as_bytes(*image));
    }
  }
  return Result<Account>::found(account);
}

bool AccountFolder::has_binary_form() {
  return fs_.kind(path(kFiles[0].target)) != EntryKind::kNone || fs_.kind(path(kCommitMarker)) != EntryKind::kNone;
}

Result<std::string> AccountFolder::read(std::size_t file, bool committed_pending) {
  if (committed_pending) {
    if (Result<std::string> image = fs_.read_file(path(kFiles[file].temporary))) return image;
  }
  return fs_.read_file(path(kFiles[file].target));
}

std::string AccountFolder::unreadable_reason(const Result<std::string>& read) const {
  return path(kFiles[0].target).string() + ": " + read.reason();
}

namespace {

// The five files' contents, in the order of kFiles: the account image and
// the four characters cut from it (encoded once, not five times).
std::array<std::string_view, 1 + kCharacterSlots> file_images(const std::vector<std::uint8_t>& image) {
  const std::string_view whole = as_chars(image);
  std::array<std::string_view, 1 + kCharacterSlots> files{whole};
  for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
    files[1 + slot] = whole.substr(kAccountCharactersAt + slot * kPlayerSize, kPlayerSize);
  }
  return files;
}

}  // namespace

Result<void> AccountFolder::replace(const Account& account, FlushList& flushes) {
  // A save an older version left cut short would be completed over these
  // files by the next load.
  if (commit_pending() && !roll_forward()) {
    return Result<void>::failure(folder_.string() + ": gravação antiga inacabada");
  }
  const std::vector<std::uint8_t> image = encode_account(account);
  const auto files = file_images(image);
  for (std::size_t file = 0; file < files.size(); ++file) {
    const std::filesystem::path target = path(kFiles[file].target);
    if (Result<void> replaced = replace_file_unflushed(fs_, target, files[file]); replaced.failed()) return replaced;
    flushes.file(target);
  }
  return Result<void>::ok();
}

// Renames every temporary still present: while the marker exists, each one
// belongs to the committed save, and a missing one has been renamed already.
// True when the save is complete and the marker gone.
bool AccountFolder::roll_forward() {
  // The marker must be on disk before any rename is. The temporaries sit in
  // the same folder, created before it, so this one flush carries their
  // names to disk with it.
  if (!fs_.flush_folder(folder_)) return false;
  bool renamed = true;
  for (const BinaryFile& file : kFiles) {
    const std::filesystem::path temporary = path(file.temporary);
    if (fs_.kind(temporary) != EntryKind::kNone && !fs_.rename(temporary, path(file.target))) renamed = false;
  }
  // The marker may only go once every rename is on disk, or a power cut
  // could keep its removal and lose a rename.
  return renamed && fs_.flush_folder(path(kChars)) && fs_.flush_folder(folder_) && fs_.remove(path(kCommitMarker));
}

}  // namespace quorv

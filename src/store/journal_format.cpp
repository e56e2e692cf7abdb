/*
 * Turns batches of changes into journal entries and back, and judges what kind of journal a file's
 * first bytes belong to. An entry is a length and a checksum followed by the payload. Decoding
 * pulls the payload field by field through HashedFields, which hashes each piece as it passes, so
 * the checksum is known only at the end. Until then every length and kind may be damage, and each
 * is checked before it is used.
 */
#include "store/journal_format.h"

#include <sodium.h>

#include <array>
#include <filesystem>

#include "records/layout.h"

namespace quorv {
namespace {

// Far above any file the server writes, far below what a damaged length
// could claim.
constexpr std::size_t kMaxItemData = std::size_t{64} << 20;
constexpr std::size_t kMaxKey = 1024;
// libsodium's smallest digest, 16 bytes: an import's digest keeps all of them, an entry's checksum
// the first 8.
constexpr std::size_t kDigestSize = crypto_generichash_BYTES_MIN;
// How far past ours a header's version may be and still read as a newer
// build's rather than as flipped bits.
constexpr std::uint32_t kVersionsAhead = 64;

// Must give the same number as HashedFields::checksum for the same bytes, or no entry written here
// would decode.
std::uint64_t checksum(std::string_view payload) {
  std::array<unsigned char, kDigestSize> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(payload.data()),
                     payload.size(), nullptr, 0);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < 8; ++i) sum |= std::uint64_t{hash[i]} << (8 * i);
  return sum;
}

// Lowest byte first: 300 in two bytes is 2C 01. The value must fit, as higher bits are dropped.
void put_le(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(std::string_view in, std::size_t bytes) {
  std::uint64_t value = 0;
  // Without the unsigned step, a byte of 0x80 or more could be sign-extended and overwrite the
  // higher bytes.
  for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return value;
}

}  // namespace

bool is_path_below_root(std::string_view key) {
  if (key.empty() || key.front() == '/' || key.find('\0') != std::string_view::npos) return false;
  for (const auto& part : std::filesystem::path(key)) {
    // Whole parts are compared: "a/../b" is refused although it would stay below the root, while
    // "a..b" passes.
    if (part == "..") return false;
  }
  return true;
}

namespace {

bool item_is_sound(const JournalItem& item) {
  using Kind = JournalItem::Kind;
  switch (item.kind) {
    case Kind::kAccount:
      return !item.key.empty() && item.key.find('/') == std::string::npos && item.data.size() == kAccountSize;
    case Kind::kPrivateFile:
    case Kind::kSharedFile:
      return is_path_below_root(item.key);
    case Kind::kRemoval:
      return is_path_below_root(item.key) && item.data.empty();
    case Kind::kImportDone: {
      // The data is a digest, then perhaps a path. Exactly 16 bytes means no path was recorded.
      if (!is_path_below_root(item.key) || item.data.size() < kDigestSize) return false;
      const std::string_view moved_to = std::string_view(item.data).substr(kDigestSize);
      return moved_to.empty() || is_path_below_root(moved_to);
    }
  }
  return false;
}

// The payload's fields, hashed as they are taken.
class HashedFields {
 public:
  HashedFields(const EntryHeader& header, const PayloadFields& take) : left_(header.length), take_(take) {
    crypto_generichash_init(&state_, nullptr, 0, kDigestSize);
  }

  bool take(std::size_t size, std::string_view& out) {
    // The length is tested before the reader is asked, so a damaged size cannot run past this
    // entry into the next.
    if (size > left_ || !take_(size, out) || out.size() != size) return false;
    left_ -= size;
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(out.data()), out.size());
    return true;
  }
  std::uint64_t left() const { return left_; }
  // Ends the hash, so it may be called once, after the last take.
  std::uint64_t checksum() {
    std::array<unsigned char, kDigestSize> hash{};
    crypto_generichash_final(&state_, hash.data(), hash.size());
    return get_le(std::string_view(reinterpret_cast<const char*>(hash.data()), 8), 8);
  }

 private:
  std::uint64_t left_;
  const PayloadFields& take_;
  crypto_generichash_state state_{};
};

// An item's kind, key and data size, before its data: most of what makes
// an item sound is known from these, so a damaged stretch is turned down
// without reading what a wild data size claims.
bool item_may_be_sound(const JournalItem& item, std::uint64_t data_size) {
  using Kind = JournalItem::Kind;
  switch (item.kind) {
    case Kind::kAccount:
      return data_size == kAccountSize && !item.key.empty() && item.key.find('/') == std::string::npos;
    case Kind::kRemoval:
      return data_size == 0 && is_path_below_root(item.key);
    case Kind::kPrivateFile:
    case Kind::kSharedFile:
    case Kind::kImportDone:
      return data_size <= kMaxItemData && is_path_below_root(item.key);
  }
  return false;
}

std::optional<JournalBatch> take_batch(HashedFields& fields) {
  std::string_view field;
  if (!fields.take(4, field)) return std::nullopt;
  const std::uint64_t count = get_le(field, 4);
  JournalBatch batch;
  // The count is not used to reserve memory: a wild one simply fails when the payload runs out, as
  // an item takes at least 7 bytes.
  for (std::uint64_t i = 0; i < count; ++i) {
    JournalItem item;
    if (!fields.take(3, field)) return std::nullopt;
    // The byte may match no kind; item_may_be_sound then falls through its switch and refuses it.
    item.kind = static_cast<JournalItem::Kind>(field[0]);
    const std::uint64_t key_size = get_le(field.substr(1), 2);
    if (key_size > kMaxKey || !fields.take(key_size, field)) return std::nullopt;
    item.key = field;
    if (!fields.take(4, field)) return std::nullopt;
    const std::uint64_t data_size = get_le(field, 4);
    if (!item_may_be_sound(item, data_size) || !fields.take(data_size, field)) return std::nullopt;
    item.data = field;
    if (!item_is_sound(item)) return std::nullopt;
    batch.push_back(std::move(item));
  }
  // Bytes left over mean the count and the length disagree. An entry without items is refused too.
  if (fields.left() != 0 || batch.empty()) return std::nullopt;
  return batch;
}

// The previous format: one account image per entry.
std::optional<JournalBatch> take_account_image(HashedFields& fields) {
  std::string_view payload;
  if (fields.left() != kAccountSize || !fields.take(kAccountSize, payload)) return std::nullopt;
  // This format stored no key, so the name comes from the image, which is itself kept byte for
  // byte.
  const Account account = decode_account_image(
      std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
  JournalItem item{JournalItem::Kind::kAccount, account.username.text(), std::string(payload)};
  if (!item_is_sound(item)) return std::nullopt;
  return JournalBatch{std::move(item)};
}

}  // namespace

std::string journal_file_header() {
  std::string header(kJournalMagic);
  put_le(header, kJournalVersion, 4);
  put_le(header, 0, 4);
  return header;
}

std::string journal_entry(const JournalBatch& batch) {
  std::vector<const JournalItem*> items;
  items.reserve(batch.size());
  for (const JournalItem& item : batch) items.push_back(&item);
  return journal_entry(items);
}

// One item with key "ana" and no data makes a payload of 4 + 1 + 2 + 3 + 4 = 14 bytes, and with
// the 12 bytes of length and checksum an entry of 26.
std::string journal_entry(const std::vector<const JournalItem*>& items) {
  std::string payload;
  put_le(payload, items.size(), 4);
  for (const JournalItem* each : items) {
    const JournalItem& item = *each;
    payload.push_back(static_cast<char>(item.kind));
    put_le(payload, item.key.size(), 2);
    payload += item.key;
    put_le(payload, item.data.size(), 4);
    payload += item.data;
  }
  std::string entry;
  entry.reserve(kJournalEntryHeader + payload.size());
  put_le(entry, payload.size(), 4);
  put_le(entry, checksum(payload), 8);
  entry += payload;
  return entry;
}

// The order of the tests matters: a header cut short, even to nothing, is told apart before
// anything is read from it. The version is set only once a full header's worth of bytes is there.
JournalStart classify_journal_start(std::string_view first, std::uint32_t& version) {
  const std::string ours = journal_file_header();
  if (first.size() < ours.size() && std::string_view(ours).starts_with(first)) return JournalStart::kTornHeader;
  // The old format has no file header: it begins with an entry, whose length is an account
  // image's.
  if (first.size() >= 4 && get_le(first, 4) == kAccountSize) return JournalStart::kOld;
  if (first.size() < kJournalFileHeader) return JournalStart::kDamaged;
  version = static_cast<std::uint32_t>(get_le(first.substr(kJournalMagic.size()), 4));
  if (first.substr(0, kJournalFileHeader) == ours) return JournalStart::kCurrent;
  // Each format change adds one to the version: a number far past ours, or
  // a header whose zero field is not, had its bits flipped. A small step
  // ahead reads as a newer build's journal, even when a flip made it: it is
  // refused, never rewritten, and that loses nothing.
  const bool plausible = version > kJournalVersion && version <= kJournalVersion + kVersionsAhead;
  if (first.starts_with(kJournalMagic) && get_le(first.substr(12), 4) == 0 && plausible) return JournalStart::kNewer;
  return JournalStart::kDamaged;
}

EntryHeader entry_header(std::string_view header) { return {get_le(header, 4), get_le(header.substr(4), 8)}; }

std::optional<JournalBatch> decode_entry(const EntryHeader& header, EntryFormat format, const PayloadFields& take) {
  HashedFields fields(header, take);
  std::optional<JournalBatch> batch =
      format == EntryFormat::kBatch ? take_batch(fields) : take_account_image(fields);
  // Fields that parse prove nothing by themselves; the batch is handed out only if the hash of all
  // of them matches.
  if (!batch || fields.checksum() != header.checksum) return std::nullopt;
  return batch;
}

ChangeKey change_key(const JournalItem& item) {
  switch (item.kind) {
    case JournalItem::Kind::kAccount:
      return {KeySpace::kAccount, item.key};
    case JournalItem::Kind::kImportDone:
      return {KeySpace::kImport, item.key};
    default:
      // Private files, shared files and removals share one key space, so a removal replaces an
      // earlier write of the same path, and the reverse.
      return {KeySpace::kFile, item.key};
  }
}

std::string content_digest(std::string_view content) {
  std::array<unsigned char, kDigestSize> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(content.data()),
                     content.size(), nullptr, 0);
  return {reinterpret_cast<const char*>(hash.data()), hash.size()};
}

std::string import_done_data(std::string_view digest, std::string_view moved_to) {
  // Nothing separates the two, so the digest must be exactly kDigestSize bytes for
  // parse_import_done to split them again.
  return std::string(digest) + std::string(moved_to);
}

ImportDone parse_import_done(std::string_view data) {
  // Needs at least a whole digest, which decoded items have been checked for; on shorter data the
  // second substr throws.
  return {std::string(data.substr(0, kDigestSize)), std::string(data.substr(kDigestSize))};
}

}  // namespace quorv

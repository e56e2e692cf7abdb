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
constexpr std::size_t kDigestSize = crypto_generichash_BYTES_MIN;

std::uint64_t checksum(std::string_view payload) {
  std::array<unsigned char, kDigestSize> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(payload.data()),
                     payload.size(), nullptr, 0);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < 8; ++i) sum |= std::uint64_t{hash[i]} << (8 * i);
  return sum;
}

void put_le(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(std::string_view in, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return value;
}

}  // namespace

bool is_path_below_root(std::string_view key) {
  if (key.empty() || key.front() == '/' || key.find('\0') != std::string_view::npos) return false;
  for (const auto& part : std::filesystem::path(key)) {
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
      if (!is_path_below_root(item.key) || item.data.size() < kDigestSize) return false;
      const std::string_view moved_to = std::string_view(item.data).substr(kDigestSize);
      return moved_to.empty() || is_path_below_root(moved_to);
    }
  }
  return false;
}

// Reads a fixed-size field off the front of `in`; false when it is short.
bool take(std::string_view& in, std::size_t size, std::string_view& out) {
  if (in.size() < size) return false;
  out = in.substr(0, size);
  in.remove_prefix(size);
  return true;
}

std::optional<JournalBatch> parse_payload(std::string_view payload) {
  std::string_view field;
  if (!take(payload, 4, field)) return std::nullopt;
  const std::uint64_t count = get_le(field, 4);
  JournalBatch batch;
  for (std::uint64_t i = 0; i < count; ++i) {
    JournalItem item;
    std::string_view key;
    std::string_view data;
    if (!take(payload, 3, field)) return std::nullopt;
    item.kind = static_cast<JournalItem::Kind>(field[0]);
    const std::uint64_t key_size = get_le(field.substr(1), 2);
    if (key_size > kMaxKey || !take(payload, key_size, key) || !take(payload, 4, field)) return std::nullopt;
    const std::uint64_t data_size = get_le(field, 4);
    if (data_size > kMaxItemData || !take(payload, data_size, data)) return std::nullopt;
    item.key = key;
    item.data = data;
    if (!item_is_sound(item)) return std::nullopt;
    batch.push_back(std::move(item));
  }
  if (!payload.empty() || batch.empty()) return std::nullopt;
  return batch;
}

// The previous format: one account image per entry.
std::optional<JournalBatch> parse_account_payload(std::string_view payload) {
  if (payload.size() != kAccountSize) return std::nullopt;
  const Account account = decode_account_image(
      std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
  JournalItem item{JournalItem::Kind::kAccount, account.username.text(), std::string(payload)};
  if (!item_is_sound(item)) return std::nullopt;
  return JournalBatch{std::move(item)};
}

using PayloadParser = std::optional<JournalBatch> (*)(std::string_view);

// The whole entry at the front of `rest`, and its size.
std::optional<std::pair<JournalBatch, std::size_t>> entry_at(std::string_view rest, PayloadParser parse) {
  if (rest.size() < kJournalEntryHeader) return std::nullopt;
  const std::uint64_t length = get_le(rest, 4);
  if (length > rest.size() - kJournalEntryHeader) return std::nullopt;
  const std::string_view payload = rest.substr(kJournalEntryHeader, length);
  // The structure is checked before the checksum: it turns down nearly every
  // offset inside a damaged stretch without hashing it.
  std::optional<JournalBatch> batch = parse(payload);
  if (!batch || checksum(payload) != get_le(rest.substr(4), 8)) return std::nullopt;
  return std::pair{std::move(*batch), kJournalEntryHeader + length};
}

// Whole entries from `at` on, until one fails its checks.
std::size_t read_entries(std::string_view bytes, std::size_t at, PayloadParser parse,
                         std::vector<JournalBatch>& batches) {
  while (auto entry = entry_at(bytes.substr(at), parse)) {
    batches.push_back(std::move(entry->first));
    at += entry->second;
  }
  return at;
}

void scan_entries(std::string_view bytes, std::size_t start, PayloadParser parse, JournalScan& scan) {
  const std::size_t stop = read_entries(bytes, start, parse, scan.batches);
  scan.wholeBytes = stop;
  if (stop == bytes.size()) return;
  for (std::size_t next = stop + 1; next + kJournalEntryHeader <= bytes.size(); ++next) {
    if (!entry_at(bytes.substr(next), parse)) continue;
    scan.damageAt = stop;
    scan.damage = "registro danificado com registros inteiros depois dele";
    read_entries(bytes, next, parse, scan.afterDamage);
    return;
  }
  scan.tornBytes = bytes.size() - stop;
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

JournalScan scan_journal(std::string_view bytes) {
  JournalScan scan;
  if (bytes.empty()) return scan;
  if (bytes.starts_with(kJournalMagic)) {
    if (bytes.size() < kJournalFileHeader) {
      // A header cut short: the file was being created, and holds nothing.
      scan.tornBytes = bytes.size();
      return scan;
    }
    if (get_le(bytes.substr(kJournalMagic.size()), 4) != kJournalVersion) {
      scan.damageAt = 0;
      scan.damage = "versão de formato desconhecida";
      return scan;
    }
    scan.currentFormat = true;
    scan_entries(bytes, kJournalFileHeader, parse_payload, scan);
    return scan;
  }
  if (bytes.size() >= 4 && get_le(bytes, 4) == kAccountSize) {
    scan_entries(bytes, 0, parse_account_payload, scan);
    return scan;
  }
  scan.damageAt = 0;
  scan.damage = "cabeçalho desconhecido";
  return scan;
}

std::string content_digest(std::string_view content) {
  std::array<unsigned char, kDigestSize> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(content.data()),
                     content.size(), nullptr, 0);
  return {reinterpret_cast<const char*>(hash.data()), hash.size()};
}

std::string import_done_data(std::string_view digest, std::string_view moved_to) {
  return std::string(digest) + std::string(moved_to);
}

ImportDone parse_import_done(std::string_view data) {
  return {std::string(data.substr(0, kDigestSize)), std::string(data.substr(kDigestSize))};
}

}  // namespace quorv

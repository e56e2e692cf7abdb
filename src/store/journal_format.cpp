#include "store/journal_format.h"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace quorv {
namespace {

std::uint64_t checksum(std::string_view payload) {
  std::array<unsigned char, crypto_generichash_BYTES_MIN> hash{};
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

std::string journal_record(std::string_view payload) {
  std::string record;
  record.reserve(kJournalHeader + payload.size());
  put_le(record, payload.size(), 4);
  put_le(record, checksum(payload), 8);
  record.append(payload);
  return record;
}

JournalScan scan_journal(std::string_view bytes) {
  JournalScan scan;
  std::string_view rest = bytes;
  while (rest.size() >= kJournalHeader) {
    const std::uint64_t length = get_le(rest, 4);
    if (length > rest.size() - kJournalHeader) break;
    const std::string_view payload = rest.substr(kJournalHeader, length);
    if (checksum(payload) != get_le(rest.substr(4), 8)) break;
    scan.payloads.emplace_back(payload);
    rest.remove_prefix(kJournalHeader + length);
  }
  scan.wholeBytes = bytes.size() - rest.size();
  scan.torn = !rest.empty();
  return scan;
}

}  // namespace quorv

// The cipher table and the per-byte deltas derived from it.
#include <cstdint>

#include "wire/frame.h"

namespace quorv {
namespace {

// The built-in table: splitmix64 from a fixed seed, each output giving eight
// table bytes, lowest byte first. Any fixed values serve, as long as both
// ends of the link use the same ones.
constexpr CipherTable::Bytes make_builtin_bytes() {
  CipherTable::Bytes out{};
  std::uint64_t x = 0x71756F7276640001ull;
  for (std::size_t i = 0; i < out.size(); i += 8) {
    x += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (std::size_t b = 0; b < 8; ++b) out[i + b] = static_cast<std::uint8_t>(z >> (8 * b));
  }
  return out;
}

// What enciphering adds to a byte whose offset is `phase` mod 4.
constexpr std::uint8_t delta(std::size_t phase, std::uint8_t key) {
  switch (phase) {
    case 0: return static_cast<std::uint8_t>(2 * key);
    case 1: return static_cast<std::uint8_t>(-(key >> 3));
    case 2: return static_cast<std::uint8_t>(4 * key);
    default: return static_cast<std::uint8_t>(-(key >> 5));
  }
}

std::uint8_t start_point(const CipherTable::Bytes& bytes, std::uint8_t key_selector) {
  return bytes[2 * key_selector];
}

}  // namespace

CipherTable::CipherTable() : CipherTable(default_cipher_table()) {}

CipherTable::CipherTable(const Bytes& bytes) : bytes_(bytes) {
  // Key byte p is used at offset 4 + j when (start + j) mod 256 = p, so its
  // offset phase is (p - start) mod 4: one ring per start point mod 4.
  for (std::size_t r = 0; r < rings_.size(); ++r) {
    sums_[r][0] = 0;
    for (std::size_t t = 0; t < 2 * kCipherPeriod; ++t) {
      std::size_t p = t % kCipherPeriod;
      rings_[r][t] = delta((p + 4 - r) % 4, bytes_[2 * p + 1]);
      sums_[r][t + 1] = static_cast<std::uint8_t>(sums_[r][t] + rings_[r][t]);
    }
  }
}

const std::uint8_t* CipherTable::deltas(std::uint8_t key_selector) const {
  std::uint8_t s = start_point(bytes_, key_selector);
  return rings_[s % 4].data() + s;
}

std::uint8_t CipherTable::checksum(std::uint8_t key_selector, std::size_t length) const {
  std::uint8_t s = start_point(bytes_, key_selector);
  const auto& sums = sums_[s % 4];
  std::size_t whole_rings = length / kCipherPeriod;
  std::size_t rest = length % kCipherPeriod;
  return static_cast<std::uint8_t>(whole_rings * sums[kCipherPeriod] + sums[s + rest] - sums[s]);
}

const CipherTable& default_cipher_table() {
  static const CipherTable table(make_builtin_bytes());
  return table;
}

}  // namespace quorv

#include <algorithm>

#include "base/byte_io.h"

namespace quorv {
namespace {

template <typename T>
void store_le(std::vector<std::uint8_t>& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

template <typename T>
T load_le(const std::uint8_t* p) {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
  return v;
}

}  // namespace

void ByteWriter::u16(std::uint16_t v) { store_le(out_, v); }
void ByteWriter::u32(std::uint32_t v) { store_le(out_, v); }
void ByteWriter::u64(std::uint64_t v) { store_le(out_, v); }

// A failed cursor never recovers: a decoder reads its whole record and checks
// once, and a later field must not be read from bytes after a missing one.
bool ByteCursor::take(std::size_t n) {
  if (!ok_ || data_.size() - pos_ < n) {
    ok_ = false;
    return false;
  }
  pos_ += n;
  return true;
}

std::uint8_t ByteCursor::u8() { return take(1) ? data_[pos_ - 1] : 0; }
std::uint16_t ByteCursor::u16() { return take(2) ? load_le<std::uint16_t>(data_.data() + pos_ - 2) : 0; }
std::uint32_t ByteCursor::u32() { return take(4) ? load_le<std::uint32_t>(data_.data() + pos_ - 4) : 0; }
std::uint64_t ByteCursor::u64() { return take(8) ? load_le<std::uint64_t>(data_.data() + pos_ - 8) : 0; }

void ByteCursor::skip(std::size_t n) { take(n); }

void ByteCursor::bytes(std::span<std::uint8_t> out) {
  if (take(out.size())) {
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_ - out.size()), out.size(), out.begin());
  } else {
    std::fill(out.begin(), out.end(), 0);
  }
}

}  // namespace quorv

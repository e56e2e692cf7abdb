#include <algorithm>

#include "base/byte_io.h"

namespace quorv {
namespace {

template <typename T>
void append_le(std::vector<std::uint8_t>& out, T v) {
  std::uint8_t bytes[sizeof(T)];
  store_le(bytes, v);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

void ByteWriter::u16(std::uint16_t v) { append_le(out_, v); }
void ByteWriter::u32(std::uint32_t v) { append_le(out_, v); }
void ByteWriter::u64(std::uint64_t v) { append_le(out_, v); }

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

/*
 * Holds ByteCursor's bulk reads; a short buffer yields zeros, never a partial copy.
 */
#include <algorithm>

#include "base/byte_io.h"

namespace quorv {

void ByteCursor::skip(std::size_t n) { take(n); }

void ByteCursor::bytes(std::span<std::uint8_t> out) {
  if (take(out.size())) {
    // take has already moved pos_ past the bytes, so the copy starts out.size() back.
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_ - out.size()), out.size(), out.begin());
  } else {
    std::fill(out.begin(), out.end(), 0);
  }
}

}  // namespace quorv

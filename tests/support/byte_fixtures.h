// Byte images of records built by hand, for checking encoders against the
// layout and feeding decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/layout.h"

namespace quorv::testing {

using Bytes = std::vector<std::uint8_t>;

// Writes the low `width` bytes of the value at the offset, least significant
// first.
inline void put_le(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// The record as its encoder writes it.
template <typename R>
Bytes encoded(const R& record) {
  Bytes out;
  ByteWriter w(out);
  encode(w, record);
  return out;
}

}  // namespace quorv::testing

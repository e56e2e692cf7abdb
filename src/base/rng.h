// The server's shared pseudo-random generator: key selectors and the small
// numbers the protocol asks for. Not for secrets (those come from libsodium).
#pragma once

#include <cstdint>

namespace quorv {

// The process-wide 64-bit multiply-and-add generator. Not locked by itself:
// callers hold the state lock.
class Rng {
 public:
  // Bits 16 and up of the new state.
  std::uint64_t draw();
  std::uint8_t key_selector() { return static_cast<std::uint8_t>(draw() & 0xFF); }
  std::uint32_t number() { return static_cast<std::uint32_t>(draw() & 0x7FFF); }  // 0..32767
  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_ = 0x5EED0F0A11CE5EEDull;
};

}  // namespace quorv

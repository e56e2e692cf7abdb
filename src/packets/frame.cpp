// Building outgoing frames, the cipher entry points and the shared generator.
#include "packets/frame.h"

#include <algorithm>

#include "packets/cipher_kernel.h"

namespace quorv {
namespace {

constexpr std::uint64_t kRngMultiplier = 6364136223846793005ull;
constexpr std::uint64_t kRngIncrement = 1442695040888963407ull;
constexpr std::uint8_t kFixedKeySelector = 2;

void put_u16(Frame& frame, std::size_t offset, std::uint16_t value) {
  // Low byte first: 0x1234 is stored as 34 12.
  frame[offset] = static_cast<std::uint8_t>(value);
  frame[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Size and selector go in before the cipher runs, and byte 3 takes what it returns. A frame must
// not grow after this, or its size field no longer matches.
void seal_frame(Frame& frame, std::uint8_t key_selector, const CipherTable& table) {
  put_u16(frame, 0, static_cast<std::uint16_t>(frame.size()));
  frame[2] = key_selector;
  frame[3] = encipher(frame, key_selector, table);
}

}  // namespace

// The product wraps modulo 2^64. The low 16 bits are dropped because in a generator of this kind
// they repeat after short periods.
std::uint64_t Rng::draw() {
  state_ = state_ * kRngMultiplier + kRngIncrement;
  return state_ >> 16;
}

// The expected size only reserves room; the frame starts as a zeroed header whose bytes 0 to 3
// wait for sealing.
Frame start_frame(std::uint16_t opcode, std::uint16_t client_id, std::size_t expected) {
  Frame frame;
  frame.reserve(std::max(expected, kHeaderSize));
  frame.resize(kHeaderSize, 0);
  put_u16(frame, 4, opcode);
  put_u16(frame, 6, client_id);
  return frame;
}

void finish_frame(Frame& frame, const CipherTable& table, Rng& rng) {
  seal_frame(frame, rng.key_selector(), table);
}

// Draws nothing from the generator, so unlike finish_frame it does not need the state lock for it.
void finish_frame_fixed_key(Frame& frame, const CipherTable& table) {
  seal_frame(frame, kFixedKeySelector, table);
}

std::uint8_t encipher(std::span<std::uint8_t> frame, std::uint8_t key_selector, const CipherTable& table) {
  return cipher_frame(frame, key_selector, table, CipherDirection::kEncipher, fastest_cipher_path());
}

std::uint8_t decipher(std::span<std::uint8_t> frame, std::uint8_t key_selector, const CipherTable& table) {
  return cipher_frame(frame, key_selector, table, CipherDirection::kDecipher, fastest_cipher_path());
}

}  // namespace quorv

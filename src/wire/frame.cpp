// Building outgoing frames and the cipher entry points.
#include "wire/frame.h"

#include <algorithm>

#include "wire/cipher_kernel.h"

namespace quorv {
namespace {

constexpr std::uint8_t kFixedKeySelector = 2;

// Call this once, after the last body byte is in place: the size and the checksum cover what the
// frame holds now, and a second call would encipher the enciphered bytes again.
void finish_with_key_selector(Frame& frame, std::uint8_t key_selector, const CipherTable& table) {
  store_le(&frame[0], static_cast<std::uint16_t>(frame.size()));
  frame[2] = key_selector;
  // The cipher starts at offset 4, so the size and selector just written stay readable, and the
  // returned checksum can go straight into byte 3.
  frame[3] = encipher(frame, key_selector, table);
}

}  // namespace

Frame start_frame(std::uint16_t opcode, std::uint16_t client_id, std::size_t expected) {
  Frame frame;
  // Taking the larger value keeps the resize below inside the reserved room even when `expected`
  // is under 12.
  frame.reserve(std::max(expected, kHeaderSize));
  frame.resize(kHeaderSize, 0);
  store_le(&frame[4], opcode);
  store_le(&frame[6], client_id);
  return frame;
}

void finish_frame(Frame& frame, const CipherTable& table, Rng& rng) {
  finish_with_key_selector(frame, rng.key_selector(), table);
}

void finish_frame_fixed_key(Frame& frame, const CipherTable& table) {
  finish_with_key_selector(frame, kFixedKeySelector, table);
}

std::uint8_t encipher(std::span<std::uint8_t> frame, std::uint8_t key_selector, const CipherTable& table) {
  return cipher_frame(frame, key_selector, table, CipherDirection::kEncipher, fastest_cipher_path());
}

std::uint8_t decipher(std::span<std::uint8_t> frame, std::uint8_t key_selector, const CipherTable& table) {
  return cipher_frame(frame, key_selector, table, CipherDirection::kDecipher, fastest_cipher_path());
}

}  // namespace quorv

// Frames exchanged with game servers: a 12-byte header (size, key selector,
// checksum in clear; opcode, client id, reserved word and body enciphered)
// followed by the body.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_io.h"
#include "base/rng.h"

namespace quorv {

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kMaxFrameSize = 20000;
inline constexpr std::array<std::uint8_t, 4> kPreamble{0x11, 0xF3, 0x11, 0x1F};
// Bytes before this offset travel in clear.
inline constexpr std::size_t kCipherStart = 4;
inline constexpr std::size_t kCipherTableSize = 512;
// The keystream walks 256 key bytes and the transform cycles every 4 offsets,
// so the change made to each byte repeats every 256 bytes.
inline constexpr std::size_t kCipherPeriod = 256;

// 512 bytes shared with the game servers: even positions hold keystream start
// points, odd positions hold key bytes.
//
// Enciphering adds to each byte a value that depends only on the key selector
// and the byte's offset, so the table keeps those values ready: the per-byte
// work becomes one vector add, and the checksum one lookup. Immutable once
// built, so sessions read it without a lock. About 4.6 KiB; cheap to copy.
class CipherTable {
 public:
  using Bytes = std::array<std::uint8_t, kCipherTableSize>;

  // The project's built-in table.
  CipherTable();
  explicit CipherTable(const Bytes& bytes);

  const Bytes& bytes() const { return bytes_; }

  // What enciphering adds to the 256 bytes from offset 4 on, for a key
  // selector; the same 256 values apply again to every later run of 256.
  const std::uint8_t* deltas(std::uint8_t key_selector) const;
  // The checksum of `length` bytes enciphered from offset 4 on: the sum of
  // the deltas they receive, mod 256.
  std::uint8_t checksum(std::uint8_t key_selector, std::size_t length) const;

 private:
  Bytes bytes_;
  // A frame's deltas are ring r = (start point mod 4) read from its start
  // point on: the key bytes are shared and only the offset pattern differs
  // in phase. Each ring is stored twice in a row so any 256-byte window is
  // contiguous; sums_ holds the running sums of the doubled rings.
  std::array<std::array<std::uint8_t, 2 * kCipherPeriod>, 4> rings_;
  std::array<std::array<std::uint8_t, 2 * kCipherPeriod + 1>, 4> sums_;
};

// The project's built-in table, used when no cipher.bin is deployed.
const CipherTable& default_cipher_table();

using Frame = std::vector<std::uint8_t>;

// A 12-byte header with the opcode and client id set and everything else
// zero; the caller appends the body. `expected` only sizes the buffer.
Frame start_frame(std::uint16_t opcode, std::uint16_t client_id, std::size_t expected = kHeaderSize);

// Writes the size, draws a key selector, enciphers bytes 4.. in place and
// writes the checksum. `frame` holds at least the 12-byte header.
void finish_frame(Frame& frame, const CipherTable& table, Rng& rng);

// The same with key selector 2, leaving the generator untouched.
void finish_frame_fixed_key(Frame& frame, const CipherTable& table);

// Enciphers / deciphers bytes [4, size) of a frame in place with the given
// key selector and returns the checksum (sum of cipher bytes minus sum of
// plain bytes, mod 256). Bytes 0 to 3 are left alone.
std::uint8_t encipher(std::span<std::uint8_t> frame, std::uint8_t key_selector, const CipherTable& table);
std::uint8_t decipher(std::span<std::uint8_t> frame, std::uint8_t key_selector, const CipherTable& table);

// Cuts frames out of a session's receive accumulator.
class FrameExtractor {
 public:
  enum class Result { kFrame, kNeedMore, kEndSession };

  explicit FrameExtractor(const CipherTable& table);
  void append(std::span<const std::uint8_t> received);
  // Yields the next valid deciphered frame (header included) into `out`.
  // Frames whose checksum is wrong are dropped and the next one is tried at
  // once, so a valid frame behind a bad one is never left waiting.
  Result next(Frame& out);

  // Frames dropped for a wrong checksum so far.
  std::uint64_t bad_checksums() const { return bad_checksums_; }

 private:
  std::span<const std::uint8_t> waiting() const;
  Result end_session();

  const CipherTable& table_;
  std::vector<std::uint8_t> buffer_;
  std::size_t consumed_ = 0;  // bytes at the front of buffer_ already taken
  bool preamble_seen_ = false;
  std::uint64_t bad_checksums_ = 0;
};

inline std::uint16_t frame_opcode(std::span<const std::uint8_t> frame) {
  return load_le<std::uint16_t>(&frame[4]);
}
inline std::uint16_t frame_client_id(std::span<const std::uint8_t> frame) {
  return load_le<std::uint16_t>(&frame[6]);
}

}  // namespace quorv

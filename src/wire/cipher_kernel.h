// The vector loops behind encipher and decipher. encipher/decipher pick the
// fastest loop the CPU runs; tests drive each loop by name.
#pragma once

#include <cstdint>
#include <span>

#include "wire/frame.h"

namespace quorv {

enum class CipherPath { kSse2, kAvx2 };
enum class CipherDirection { kEncipher, kDecipher };

// Whether this CPU (and its operating system) can run the path.
bool cipher_path_supported(CipherPath path);
// AVX2 where supported, else SSE2. Decided once. Thread safe.
CipherPath fastest_cipher_path();

// Enciphers or deciphers bytes [4, size) of `frame` in place on the given
// path and returns the checksum. The path must be supported.
std::uint8_t cipher_frame(std::span<std::uint8_t> frame, std::uint8_t key_selector, const CipherTable& table,
                          CipherDirection direction, CipherPath path);

}  // namespace quorv

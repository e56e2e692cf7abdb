// Every enciphered byte gets a delta that repeats every 256 bytes (see
// CipherTable), so the cipher is a vector add (or subtract) of one 256-byte
// window over the frame, a run at a time.
#include "wire/cipher_kernel.h"

#include <cstring>

namespace quorv {
namespace {

using Lanes16 = std::uint8_t __attribute__((vector_size(16)));
using Lanes32 = std::uint8_t __attribute__((vector_size(32)));

// memcpy is how unaligned vector loads and stores are spelled without
// aliasing trouble; it compiles to single instructions. Vectors go by
// reference so no function boundary depends on the vector calling convention.
template <CipherDirection kDirection, typename Lanes>
[[gnu::always_inline]] inline void shift_at(std::uint8_t* p, const Lanes& d) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  v = kDirection == CipherDirection::kEncipher ? v + d : v - d;
  std::memcpy(p, &v, sizeof v);
}

// Written once over GCC vector types so both paths share it; the caller's
// target decides whether a Lanes32 step becomes one AVX2 instruction. The
// 256-byte window is loaded into registers once, so each step of a whole run
// is one load, one add and one store, like a copy.
template <typename Lanes, CipherDirection kDirection>
[[gnu::always_inline]] inline void apply_deltas(std::uint8_t* data, std::size_t size, const std::uint8_t* deltas) {
  constexpr std::size_t kWide = sizeof(Lanes);
  constexpr std::size_t kSteps = kCipherPeriod / kWide;
  Lanes window[kSteps];
  std::memcpy(window, deltas, sizeof window);

  std::size_t done = 0;
  for (; done + kCipherPeriod <= size; done += kCipherPeriod) {
#pragma GCC unroll 16
    for (std::size_t i = 0; i < kSteps; ++i) shift_at<kDirection>(data + done + i * kWide, window[i]);
  }
  // The last, partial run: whole vectors, then a half-width one, then bytes.
  std::uint8_t* run = data + done;
  std::size_t len = size - done;
  std::size_t k = 0;
  for (; k + kWide <= len; k += kWide) shift_at<kDirection>(run + k, window[k / kWide]);
  if (k + sizeof(Lanes16) <= len) {
    Lanes16 d;
    std::memcpy(&d, deltas + k, sizeof d);
    shift_at<kDirection>(run + k, d);
    k += sizeof d;
  }
  for (; k < len; ++k) {
    run[k] = static_cast<std::uint8_t>(kDirection == CipherDirection::kEncipher ? run[k] + deltas[k]
                                                                                 : run[k] - deltas[k]);
  }
}

template <CipherDirection kDirection>
void apply_sse2(std::uint8_t* data, std::size_t size, const std::uint8_t* deltas) {
  apply_deltas<Lanes16, kDirection>(data, size, deltas);
}

template <CipherDirection kDirection>
__attribute__((target("avx2"))) void apply_avx2(std::uint8_t* data, std::size_t size, const std::uint8_t* deltas) {
  apply_deltas<Lanes32, kDirection>(data, size, deltas);
}

template <CipherDirection kDirection>
void apply(CipherPath path, std::uint8_t* data, std::size_t size, const std::uint8_t* deltas) {
  if (path == CipherPath::kAvx2) {
    apply_avx2<kDirection>(data, size, deltas);
  } else {
    apply_sse2<kDirection>(data, size, deltas);
  }
}

}  // namespace

bool cipher_path_supported(CipherPath path) {
  return path == CipherPath::kSse2 || __builtin_cpu_supports("avx2");
}

CipherPath fastest_cipher_path() {
  static const CipherPath path =
      cipher_path_supported(CipherPath::kAvx2) ? CipherPath::kAvx2 : CipherPath::kSse2;
  return path;
}

std::uint8_t cipher_frame(std::span<std::uint8_t> frame, std::uint8_t key_selector, const CipherTable& table,
                          CipherDirection direction, CipherPath path) {
  if (frame.size() <= kCipherStart) return 0;
  std::uint8_t* body = frame.data() + kCipherStart;
  std::size_t size = frame.size() - kCipherStart;
  const std::uint8_t* deltas = table.deltas(key_selector);
  if (direction == CipherDirection::kEncipher) {
    apply<CipherDirection::kEncipher>(path, body, size, deltas);
  } else {
    apply<CipherDirection::kDecipher>(path, body, size, deltas);
  }
  return table.checksum(key_selector, size);
}

}  // namespace quorv

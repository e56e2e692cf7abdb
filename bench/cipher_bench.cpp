// Enciphering and deciphering whole frames, beside memcpy of the same bytes
// as the baseline. Sizes: a character save (3608) and a login reply (1988).
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "wire/cipher_kernel.h"
#include "wire/frame.h"

namespace {

// Fills the frame with a fixed pattern, 7, 38, 69 and so on modulo 256. As 31 is odd, all 256 byte
// values occur before it repeats.
std::vector<std::uint8_t> sample_frame(std::size_t size) {
  std::vector<std::uint8_t> frame(size);
  for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return frame;
}

void run_cipher(benchmark::State& state, quorv::CipherDirection direction, quorv::CipherPath path) {
  // A CPU without the path gets a skipped benchmark with a message, and the cipher is not called.
  if (!quorv::cipher_path_supported(path)) {
    state.SkipWithError("path not supported by this CPU");
    return;
  }
  const quorv::CipherTable& table = quorv::default_cipher_table();
  auto frame = sample_frame(static_cast<std::size_t>(state.range(0)));
  // Goes up by one per frame and wraps from 255 to 0, so a long run passes through all 256
  // selectors.
  std::uint8_t selector = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorv::cipher_frame(frame, selector++, table, direction, path));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The compiler could drop copies nobody reads; DoNotOptimize and ClobberMemory make it treat the
// target as used.
void BM_Memcpy(benchmark::State& state) {
  auto from = sample_frame(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Encipher(benchmark::State& state) {
  run_cipher(state, quorv::CipherDirection::kEncipher, quorv::fastest_cipher_path());
}
void BM_Decipher(benchmark::State& state) {
  run_cipher(state, quorv::CipherDirection::kDecipher, quorv::fastest_cipher_path());
}
// Pinned to SSE2 whatever the CPU offers, so it can be set beside BM_Encipher, which takes the
// fastest path.
void BM_EncipherSse2(benchmark::State& state) {
  run_cipher(state, quorv::CipherDirection::kEncipher, quorv::CipherPath::kSse2);
}
void BM_DecipherSse2(benchmark::State& state) {
  run_cipher(state, quorv::CipherDirection::kDecipher, quorv::CipherPath::kSse2);
}

// Each argument reaches the benchmarks as state.range(0), the frame size in bytes.
BENCHMARK(BM_Memcpy)->Arg(3608)->Arg(1988);
BENCHMARK(BM_Encipher)->Arg(3608)->Arg(1988);
BENCHMARK(BM_Decipher)->Arg(3608)->Arg(1988);
BENCHMARK(BM_EncipherSse2)->Arg(3608)->Arg(1988);
BENCHMARK(BM_DecipherSse2)->Arg(3608)->Arg(1988);

}  // namespace

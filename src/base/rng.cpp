/*
 * Steps the state modulo 2^64 and drops its low 16 bits, whose periods are short.
 */
#include "base/rng.h"

namespace quorv {
namespace {

constexpr std::uint64_t kRngMultiplier = 6364136223846793005ull;
constexpr std::uint64_t kRngIncrement = 1442695040888963407ull;

}  // namespace

std::uint64_t Rng::draw() {
  state_ = state_ * kRngMultiplier + kRngIncrement;
  return state_ >> 16;
}

}  // namespace quorv

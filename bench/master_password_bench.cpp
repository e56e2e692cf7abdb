// The master-password check every login makes, beside a plain comparison of
// the same bytes as the baseline. Typed passwords are at most 12 bytes.
#include <sodium.h>

#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "config/master_password.h"
#include "config/master_verifier.h"

namespace {

constexpr std::string_view kPassword = "Mestre-2024x";

void BM_MasterCheck(benchmark::State& state) {
  if (sodium_init() < 0) return state.SkipWithError("sodium_init failed");
  quorv::MasterPassword master;
  master.configure(quorv::MasterVerifier::make(kPassword).line());
  const std::string typed = state.range(0) != 0 ? std::string(kPassword) : std::string("outra-senha1");
  for (auto _ : state) benchmark::DoNotOptimize(master.matches(typed));
}
BENCHMARK(BM_MasterCheck)->ArgName("matching")->Arg(0)->Arg(1);

void BM_PlainCompare(benchmark::State& state) {
  const std::string deployed(kPassword);
  std::string typed = "outra-senha1";
  for (auto _ : state) {
    benchmark::DoNotOptimize(typed.data());
    benchmark::DoNotOptimize(deployed == typed);
  }
}
BENCHMARK(BM_PlainCompare);

}  // namespace

// Latencies of one phase, in microseconds, summarised by rank.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace quorv::bench {

class LatencySamples {
 public:
  void add(std::chrono::steady_clock::duration elapsed);
  void merge(const LatencySamples& other);
  std::size_t count() const { return micros_.size(); }
  // The value at the given fraction of the sorted samples (0.5 = median);
  // 0 when there are none.
  double percentile(double fraction) const;
  double p50() const { return percentile(0.50); }
  double p99() const { return percentile(0.99); }

 private:
  std::vector<double> micros_;
};

}  // namespace quorv::bench

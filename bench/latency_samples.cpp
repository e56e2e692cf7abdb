#include "latency_samples.h"

#include <algorithm>
#include <cmath>

namespace quorv::bench {

void LatencySamples::add(std::chrono::steady_clock::duration elapsed) {
  micros_.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
}

void LatencySamples::merge(const LatencySamples& other) {
  micros_.insert(micros_.end(), other.micros_.begin(), other.micros_.end());
}

double LatencySamples::percentile(double fraction) const {
  if (micros_.empty()) return 0;
  std::vector<double> sorted = micros_;
  // Nearest rank: the p99 of 100 samples is the 99th, not an interpolation
  // that hides the worst ones.
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  const std::size_t index = std::clamp<std::size_t>(rank, 1, sorted.size()) - 1;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
  return sorted[index];
}

}  // namespace quorv::bench

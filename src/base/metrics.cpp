#include "base/metrics.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>

namespace quorv {
namespace {

// How many of the latest warnings the page shows.
constexpr std::size_t kRecentWarnings = 20;
// A line from a peer may be long; the page needs only its start.
constexpr std::size_t kRecentWarningBytes = 300;

std::mutex recentLock;
std::deque<RecentWarning> recent;  // guarded by recentLock

}  // namespace

Histogram::Histogram(std::initializer_list<double> bounds) {
  for (const double bound : bounds) {
    if (boundCount_ == kMaxBounds) break;
    bounds_[boundCount_++] = bound;
  }
}

void Histogram::observe(double value) {
  const auto end = bounds_.begin() + static_cast<std::ptrdiff_t>(boundCount_);
  const auto bucket = static_cast<std::size_t>(std::lower_bound(bounds_.begin(), end, value) - bounds_.begin());
  buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  count_.fetch_add(1, std::memory_order_relaxed);
  sumMicros_.fetch_add(static_cast<std::uint64_t>(std::llround(std::max(value, 0.0) * 1e6)), std::memory_order_relaxed);
}

Histogram::Reading Histogram::read() const {
  Reading reading;
  std::uint64_t running = 0;
  for (std::size_t i = 0; i < boundCount_; ++i) {
    running += buckets_[i].load(std::memory_order_relaxed);
    reading.bounds.push_back(bounds_[i]);
    reading.cumulative.push_back(running);
  }
  // Read last, so the total is never below a bucket read before it.
  reading.count = std::max(running + buckets_[boundCount_].load(std::memory_order_relaxed), count_.load());
  reading.sum = static_cast<double>(sumMicros_.load(std::memory_order_relaxed)) / 1e6;
  return reading;
}

ServerMetrics& metrics() {
  static ServerMetrics figures;
  // Every kind of warning is listed from the start, at zero: a rate over a
  // series that appears only with its first warning would miss that one.
  static const bool listed = [] {
    for (const std::string_view label : kWarningKindLabels) figures.warnings.add({label}, 0);
    return true;
  }();
  static_cast<void>(listed);
  return figures;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void count_warnings(WarningKind kind, std::uint64_t occurrences) {
  if (occurrences > 0) metrics().warnings.add({warning_kind_label(kind)}, occurrences);
}

void note_warning(std::string_view line, bool listed) {
  if (!listed) return;
  RecentWarning warning{std::time(nullptr), std::string(line.substr(0, kRecentWarningBytes))};
  std::lock_guard guard(recentLock);
  recent.push_back(std::move(warning));
  if (recent.size() > kRecentWarnings) recent.pop_front();
}

std::vector<RecentWarning> recent_warnings() {
  std::lock_guard guard(recentLock);
  return {recent.begin(), recent.end()};
}

ProcessUsage read_process_usage() {
  ProcessUsage usage;
  rusage self{};
  if (::getrusage(RUSAGE_SELF, &self) == 0) {
    usage.cpuSeconds = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                       static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
  }
  // /proc/self/statm: sizes in pages, the whole mapping first, then the
  // resident part.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  if (statm >> size_pages >> resident_pages) {
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    usage.virtualBytes = size_pages * page;
    usage.residentBytes = resident_pages * page;
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    ++usage.openFiles;
  }
  return usage;
}

}  // namespace quorv

// The server's figures for the operators' monitoring: lock-free counters and
// fixed-bucket histograms, bumped where the events happen and read by the
// panel (server/panel.h) at any time. Nothing here takes the state lock, and
// an increment never waits for a reader.
// Thread safe.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/warning_kind.h"

namespace quorv {

// Counts of observations at or below each bound (cumulative on reading, as
// the Prometheus text format wants them), their number and their sum.
class Histogram {
 public:
  static constexpr std::size_t kMaxBounds = 16;
  struct Reading {
    std::vector<double> bounds;
    std::vector<std::uint64_t> cumulative;  // one per bound
    std::uint64_t count = 0;
    double sum = 0;
  };

  // Bounds in ascending order, at most kMaxBounds of them.
  Histogram(std::initializer_list<double> bounds);
  void observe(double value);
  Reading read() const;

 private:
  std::array<double, kMaxBounds> bounds_{};
  std::size_t boundCount_ = 0;
  std::array<std::atomic<std::uint64_t>, kMaxBounds + 1> buckets_{};  // the last one: above every bound
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> sumMicros_{0};  // the sum in millionths, so it adds without a lock
};

// Counters told apart by N label values. A value must outlive the process
// (a literal, or a name in a constant table): the family keeps the view.
// The first increment of a new combination takes a short lock; every later
// one is a single atomic add.
template <std::size_t N>
class CounterFamily {
 public:
  using Labels = std::array<std::string_view, N>;
  static constexpr std::size_t kCapacity = 64;
  struct Row {
    Labels labels;
    std::uint64_t value;
  };

  void add(const Labels& labels, std::uint64_t by = 1) {
    if (std::atomic<std::uint64_t>* counter = find_or_insert(labels)) counter->fetch_add(by, std::memory_order_relaxed);
  }
  std::vector<Row> read() const {
    std::vector<Row> rows;
    const std::size_t used = used_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) rows.push_back({entries_[i].labels, entries_[i].value.load()});
    return rows;
  }
  std::uint64_t value(const Labels& labels) const {
    const std::size_t used = used_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
      if (entries_[i].labels == labels) return entries_[i].value.load();
    }
    return 0;
  }

 private:
  struct Entry {
    Labels labels;
    std::atomic<std::uint64_t> value{0};
  };

  std::atomic<std::uint64_t>* find(const Labels& labels, std::size_t used) {
    for (std::size_t i = 0; i < used; ++i) {
      if (entries_[i].labels == labels) return &entries_[i].value;
    }
    return nullptr;
  }
  // Combinations come from the code, never from input, so the table never
  // fills; were it to, the count would be dropped rather than misfiled.
  std::atomic<std::uint64_t>* find_or_insert(const Labels& labels) {
    if (auto* found = find(labels, used_.load(std::memory_order_acquire))) return found;
    std::lock_guard guard(insert_);
    const std::size_t used = used_.load(std::memory_order_relaxed);
    if (auto* found = find(labels, used)) return found;
    if (used == kCapacity) return nullptr;
    entries_[used].labels = labels;
    used_.store(used + 1, std::memory_order_release);  // publishes the labels
    return &entries_[used].value;
  }

  std::array<Entry, kCapacity> entries_{};
  std::atomic<std::size_t> used_{0};
  std::mutex insert_;
};

// One warning as the page shows it.
struct RecentWarning {
  std::time_t at;
  std::string line;
};

struct ServerMetrics {
  // Label: the result text of the login line of the activity log.
  CounterFamily<1> logins;
  // From the handler's start to its replies queued, under the state lock.
  Histogram loginSeconds{0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.1, 1};
  std::atomic<std::uint64_t> relays{0};
  // Labels: the import folder and what became of the file, as logged.
  CounterFamily<2> imports;
  // Label: the kind of warning (base/warning_kind.h), counted where raised.
  CounterFamily<1> warnings;
  // One journal entry appended and flushed: its time and how many changes it
  // holds (saves, file changes, name claims).
  Histogram journalFlushSeconds{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.5, 2};
  Histogram batchItems{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 4096};
  Histogram checkpointSeconds{0.001, 0.005, 0.01, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 10};
  // The process's start, for the uptime.
  const std::time_t startedAt = std::time(nullptr);
};

// The one set of figures of the process.
ServerMetrics& metrics();

// Seconds since `start` on the steady clock, for the histograms.
double seconds_since(std::chrono::steady_clock::time_point start);

// Counts warnings of a kind as they are raised (base/activity_log.h does,
// for each warning it is given).
void count_warnings(WarningKind kind, std::uint64_t occurrences = 1);

// Keeps a warning or error line of the activity log among the latest few
// for the page, when `listed`.
void note_warning(std::string_view line, bool listed);

// The latest warnings, oldest first.
std::vector<RecentWarning> recent_warnings();

// The process's own use of the machine, from the kernel.
struct ProcessUsage {
  double cpuSeconds = 0;  // user and system
  std::uint64_t residentBytes = 0;
  std::uint64_t virtualBytes = 0;
  std::uint64_t openFiles = 0;
};
ProcessUsage read_process_usage();

}  // namespace quorv

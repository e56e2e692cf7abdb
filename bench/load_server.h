// The quorvd binary under load: started in a working directory of the
// benchmark's choosing, timed to its banner, stopped the way an operator
// would, and measured through /proc.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>

namespace quorv::bench {

// What /proc tells about a running process.
struct ProcessUsage {
  double cpuSeconds = 0;  // user + system time so far
  long rssKb = 0;         // VmRSS
  long peakRssKb = 0;     // VmHWM
};
std::optional<ProcessUsage> read_usage(pid_t pid);

// Waits until the process spends under a tenth of a core for a while (a
// checkpoint left over from an earlier burst has finished); false when it
// is still busy after `budget`, or gone.
bool wait_until_quiet(pid_t pid, std::chrono::seconds budget);

enum class StopWay { Terminated, Killed, AlreadyGone };

class BenchServer {
 public:
  // The console goes to stdout.txt and stderr.txt in `console_dir`.
  BenchServer(std::filesystem::path binary, std::filesystem::path work_dir, std::filesystem::path console_dir);
  ~BenchServer();
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  // Starts the binary and waits for its banner; the time from the start to
  // the banner, or nothing when it did not come within the timeout.
  std::optional<std::chrono::microseconds> start(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL when the process is still there after the grace
  // time.
  StopWay stop(std::chrono::milliseconds grace);
  pid_t pid() const { return pid_; }

 private:
  bool wait_for_banner(int from, std::chrono::steady_clock::time_point deadline);
  bool reaped(std::chrono::milliseconds within);

  std::filesystem::path binary_;
  std::filesystem::path workDir_;
  std::filesystem::path consoleDir_;
  pid_t pid_ = -1;
  // Keeps reading standard output after the banner, so a full pipe never
  // holds up the server's console writes.
  std::thread drain_;
};

}  // namespace quorv::bench

/*
 * Runs a server binary as a child process and measures it. start forks and execs it with standard
 * output on a pipe, wait_for_banner reads that pipe until the banner shows, and a drain thread
 * then takes over the descriptor until end of file. stop signals and reaps the child, then joins
 * the thread, so it has to come before a second start: assigning to a std::thread that is still
 * joinable ends the program. read_usage and wait_until_quiet need only a pid.
 */
#include "load_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace quorv::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kBanner = "quorvd ouvindo em";

// A missing key gives 0. strtol skips the blanks after the key and stops at the unit, so "VmRSS:
// 5120 kB" yields 5120.
long status_kb(const std::string& status, std::string_view key) {
  const auto at = status.find(key);
  if (at == std::string::npos) return 0;
  return std::strtol(status.c_str() + at + key.size(), nullptr, 10);
}

// Clamped at 0, because poll takes a negative timeout as "wait forever".
int millis_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

std::optional<ProcessUsage> read_usage(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields are counted after its ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  // The text after ") " begins with field 3, so eleven reads skip fields 3 to 13 and leave utime
  // (14) and stime (15).
  for (int field = 3; field < 14; ++field) fields >> skip;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  if (!(fields >> utime >> stime)) return std::nullopt;

  std::ifstream status_file("/proc/" + std::to_string(pid) + "/status");
  std::string status((std::istreambuf_iterator<char>(status_file)), std::istreambuf_iterator<char>());
  ProcessUsage usage;
  usage.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  usage.rssKb = status_kb(status, "VmRSS:");
  usage.peakRssKb = status_kb(status, "VmHWM:");
  return usage;
}

bool wait_until_quiet(pid_t pid, std::chrono::seconds budget) {
  constexpr auto kSample = std::chrono::milliseconds(250);
  constexpr double kQuietShare = 0.1;  // of one core
  const auto deadline = Clock::now() + budget;
  auto before = read_usage(pid);
  while (before && Clock::now() < deadline) {
    std::this_thread::sleep_for(kSample);
    const auto after = read_usage(pid);
    if (!after) return false;
    // The limit is 0.1 * 0.25 = 0.025 CPU seconds per sample; at 100 clock ticks a second, 2 ticks
    // count as quiet and 3 do not.
    if (after->cpuSeconds - before->cpuSeconds < kQuietShare * std::chrono::duration<double>(kSample).count()) {
      return true;
    }
    before = after;
  }
  return false;
}

BenchServer::BenchServer(std::filesystem::path binary, std::filesystem::path work_dir,
                         std::filesystem::path console_dir)
    : binary_(std::move(binary)), workDir_(std::move(work_dir)), consoleDir_(std::move(console_dir)) {}

BenchServer::~BenchServer() { stop(std::chrono::milliseconds(0)); }

std::optional<std::chrono::microseconds> BenchServer::start(std::chrono::milliseconds timeout) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const std::string err_path = (consoleDir_ / "stderr.txt").string();
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Paths become strings before the fork, because building them allocates memory and the child
  // must not.
  const std::string binary = binary_.string();
  const std::string dir = workDir_.string();
  const auto started = Clock::now();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl(binary.c_str(), "quorvd", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err);
  ::close(in);
  // With the parent's write end closed, the pipe reaches end of file once the child's side is
  // gone. A failed fork leaves pid_ at -1, which stop treats as nothing to do.
  if (pid_ < 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  const bool banner = wait_for_banner(out[0], started + timeout);
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  // Started even without a banner, since the child may still be running and writing.
  // wait_for_banner has closed its own stream on the file by now, so the appended text stays in
  // order.
  drain_ = std::thread([from = out[0], path = consoleDir_ / "stdout.txt"] {
    std::ofstream sink(path, std::ios::app);
    char buffer[4096];
    for (ssize_t got; (got = ::read(from, buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      sink.write(buffer, got);
    }
    ::close(from);
  });
  if (!banner) return std::nullopt;
  return elapsed;
}

bool BenchServer::wait_for_banner(int from, Clock::time_point deadline) {
  std::string seen;
  std::ofstream sink(consoleDir_ / "stdout.txt", std::ios::app);
  // The text is kept across reads, so a banner split between two of them is still found.
  while (seen.find(kBanner) == std::string::npos) {
    pollfd watch{from, POLLIN, 0};
    const int ready = ::poll(&watch, 1, millis_left(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[1024];
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
    sink.write(buffer, got);
  }
  return true;
}

StopWay BenchServer::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return StopWay::AlreadyGone;
  StopWay way = StopWay::AlreadyGone;
  // Looks for an earlier exit before any signal: once the child is reaped, its number may belong
  // to another process.
  if (!reaped(std::chrono::milliseconds(0))) {
    ::kill(pid_, SIGTERM);
    way = StopWay::Terminated;
    if (!reaped(grace)) {
      ::kill(pid_, SIGKILL);
      reaped(std::chrono::seconds(10));
      way = StopWay::Killed;
    }
  }
  // Turns a second stop into a no-op. The join below returns when the pipe reaches end of file.
  pid_ = -1;
  if (drain_.joinable()) drain_.join();
  return way;
}

// Probes at least once, so a limit of 0 is a plain check. An error other than an interruption,
// such as having no such child, also counts as reaped.
bool BenchServer::reaped(std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace quorv::bench

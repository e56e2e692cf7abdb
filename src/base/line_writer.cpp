#include "base/line_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace quorv {
namespace {

// Enough for any burst the server produces (a full world logging in at
// once); past it a stuck stream costs lines, never a blocked caller or
// unbounded memory.
constexpr std::size_t kMaxQueuedLines = 8192;
constexpr auto kFlushTimeout = std::chrono::seconds(1);
// The log names accounts and addresses: readable by the server's user and
// its group (operators), nobody else.
constexpr mode_t kLogMode = 0640;

enum class Job { kLine, kReopen };

struct Entry {
  Job job;
  LineTarget target;
  std::string text;  // with its line feed
};

int open_append(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kLogMode);
}

// A stream that fails (closed, broken pipe, full disk) loses the line;
// nothing else.
void write_whole(int fd, std::string_view rest) {
  while (!rest.empty() && fd >= 0) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One queue and one thread per channel: the console (standard output and
// error) and the log file. A console nobody reads (a full pipe) stalls only
// its own thread, so the log never loses a line to it, and the other way
// round.
class LineWriter {
 public:
  LineWriter() {
    std::thread([this] { run(); }).detach();
  }

  // False when the line was dropped (queue full, or a log line with no log).
  bool post(Job job, LineTarget target, std::string_view line) {
    std::string text;
    if (job == Job::kLine) {
      text.reserve(line.size() + 1);
      text.append(line).push_back('\n');
    }
    {
      std::lock_guard lock(mutex_);
      if (job == Job::kLine && target == LineTarget::kLog && log_path_.empty()) return false;
      if (queue_.size() >= kMaxQueuedLines) {
        ++dropped_;
        return false;
      }
      queue_.push_back({job, target, std::move(text)});
      ++posted_;
    }
    queued_.notify_one();
    return true;
  }

  Result<void> open_log(const std::filesystem::path& path) {
    const int fd = open_append(path);
    if (fd < 0) return Result<void>::failure(std::strerror(errno));
    std::lock_guard lock(mutex_);
    if (log_fd_ >= 0) ::close(log_fd_);
    log_fd_ = fd;
    log_path_ = path;
    return Result<void>::ok();
  }

  void flush(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = posted_;
    written_.wait_until(lock, deadline, [&] { return done_ >= target; });
  }

  std::uint64_t take_dropped() {
    std::lock_guard lock(mutex_);
    return std::exchange(dropped_, 0);
  }

 private:
  void run() {
    for (;;) {
      Entry entry;
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return !queue_.empty(); });
        entry = std::move(queue_.front());
        queue_.pop_front();
      }
      if (entry.job == Job::kReopen) {
        reopen();
      } else {
        write_whole(fd_of(entry.target), entry.text);
      }
      {
        std::lock_guard lock(mutex_);
        ++done_;
      }
      written_.notify_all();
    }
  }

  // Only the writer thread writes to or replaces the log descriptor once
  // start-up has opened it, so no line is ever written to a closed one.
  int fd_of(LineTarget target) {
    switch (target) {
      case LineTarget::kOut:
        return STDOUT_FILENO;
      case LineTarget::kErr:
        return STDERR_FILENO;
      case LineTarget::kLog:
        break;
    }
    std::lock_guard lock(mutex_);
    return log_fd_;
  }

  // The old file stays in use when the new one cannot be opened: a line in a
  // rotated file beats a line lost.
  void reopen() {
    std::filesystem::path path;
    {
      std::lock_guard lock(mutex_);
      path = log_path_;
    }
    if (path.empty()) return;
    const int fd = open_append(path);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    if (log_fd_ >= 0) ::close(log_fd_);
    log_fd_ = fd;
  }

  std::mutex mutex_;
  std::condition_variable queued_, written_;
  std::deque<Entry> queue_;
  std::uint64_t posted_ = 0, done_ = 0, dropped_ = 0;
  int log_fd_ = -1;
  std::filesystem::path log_path_;
};

struct Writers {
  Writers() {
    // Lines still queued when the process exits (e.g. the port failure) would
    // otherwise be lost with the writer threads.
    std::atexit([] { flush_lines(); });
  }
  LineWriter console, log;
};

// Never destroyed: the detached writers may still be running while the
// process exits.
Writers& writers() {
  static Writers* instance = new Writers;
  return *instance;
}

LineWriter& writer_for(LineTarget target) { return target == LineTarget::kLog ? writers().log : writers().console; }

}  // namespace

void post_line(LineTarget target, std::string_view line) {
  static_cast<void>(writer_for(target).post(Job::kLine, target, line));
}
Result<void> open_log_file(const std::filesystem::path& path) { return writers().log.open_log(path); }
void reopen_log_file() { static_cast<void>(writers().log.post(Job::kReopen, LineTarget::kLog, {})); }
void flush_lines() {
  // One deadline for both: the log is waited for even when the console is
  // the channel that is stuck.
  const auto deadline = std::chrono::steady_clock::now() + kFlushTimeout;
  writers().log.flush(deadline);
  writers().console.flush(deadline);
}
std::uint64_t take_dropped_console_lines() { return writers().console.take_dropped(); }

}  // namespace quorv

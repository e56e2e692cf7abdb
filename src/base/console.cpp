#include "base/console.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace quorv {
namespace {

// Enough for any burst the server produces; past it a stuck stream costs
// lines, never a blocked caller or unbounded memory.
constexpr std::size_t kMaxQueuedLines = 1024;
constexpr auto kFlushTimeout = std::chrono::seconds(1);

struct Line {
  int fd;
  std::string text;  // with its line feed
};

// One writer thread owns both streams, so lines never interleave even when
// standard output and standard error are the same pipe or file. Callers only
// queue: a stream nobody reads stalls the writer, not a session holding the
// state lock.
class Console {
 public:
  Console() {
    std::thread([this] { run(); }).detach();
    // Lines still queued when the process exits (e.g. the port failure) would
    // otherwise be lost with the writer thread.
    std::atexit([] { console_flush(); });
  }

  void post(int fd, std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    {
      std::lock_guard lock(mutex_);
      if (queue_.size() >= kMaxQueuedLines) return;
      queue_.push_back({fd, std::move(text)});
      ++posted_;
    }
    queued_.notify_one();
  }

  void flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = posted_;
    written_.wait_for(lock, kFlushTimeout, [&] { return done_ >= target; });
  }

 private:
  void run() {
    for (;;) {
      Line line;
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return !queue_.empty(); });
        line = std::move(queue_.front());
        queue_.pop_front();
      }
      write_whole(line);
      {
        std::lock_guard lock(mutex_);
        ++done_;
      }
      written_.notify_all();
    }
  }

  // A stream that fails (closed, broken pipe) loses the line; nothing else.
  static void write_whole(const Line& line) {
    std::string_view rest = line.text;
    while (!rest.empty()) {
      const ssize_t n = ::write(line.fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_, written_;
  std::deque<Line> queue_;
  std::uint64_t posted_ = 0, done_ = 0;
};

// Never destroyed: the detached writer may still be running while the
// process exits.
Console& console() {
  static Console* instance = new Console;
  return *instance;
}

}  // namespace

void console_out(std::string_view line) { console().post(STDOUT_FILENO, line); }
void console_err(std::string_view line) { console().post(STDERR_FILENO, line); }
void console_flush() { console().flush(); }

}  // namespace quorv

#include "base/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "base/activity_log.h"
#include "base/line_writer.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

// Points standard output and error at a pipe for the life of the object.
class RedirectedConsole {
 public:
  RedirectedConsole() {
    std::signal(SIGPIPE, SIG_IGN);  // the server ignores it too
    EXPECT_EQ(::pipe(fds_), 0);
    saved_out_ = ::dup(STDOUT_FILENO);
    saved_err_ = ::dup(STDERR_FILENO);
    ::dup2(fds_[1], STDOUT_FILENO);
    ::dup2(fds_[1], STDERR_FILENO);
  }
  ~RedirectedConsole() {
    restore();
    ::close(fds_[0]);
  }
  // Gives the streams back; the pipe's write side is then closed everywhere.
  void restore() {
    if (saved_out_ < 0) return;
    ::dup2(saved_out_, STDOUT_FILENO);
    ::dup2(saved_err_, STDERR_FILENO);
    ::close(saved_out_);
    ::close(saved_err_);
    ::close(fds_[1]);
    saved_out_ = saved_err_ = -1;
  }
  int read_end() const { return fds_[0]; }
  void close_read_end() {
    ::close(fds_[0]);
    fds_[0] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_out_ = -1, saved_err_ = -1;
};

std::string read_to_end(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

std::vector<std::string> split_at_line_feeds(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(text.substr(start, lf - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line feed";
  return lines;
}

TEST(Console, LinesFromManyThreadsArriveWhole) {
  constexpr int kThreads = 4, kLinesEach = 100;
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLinesEach; ++i) {
      // Lengths vary up to several kilobytes, beyond what one pipe write is
      // guaranteed to deliver whole.
      expected.push_back(fmt::format("thread {} line {} {}", t, i, std::string((i * 97) % 6000, 'a' + t)));
    }
  }

  RedirectedConsole redirect;
  std::string received;
  std::thread reader([&] { received = read_to_end(redirect.read_end()); });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        const std::string& line = expected[t * kLinesEach + i];
        if (i % 2 == 0) {
          console_out(line);
        } else {
          console_err(line);
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  console_flush();
  redirect.restore();
  reader.join();

  std::vector<std::string> lines = split_at_line_feeds(received);
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(lines == expected) << lines.size() << " lines received of " << expected.size();
}

TEST(Console, AStreamThatCannotBeWrittenNeverBlocksTheCaller) {
  {
    // Closed standard output and error: the lines are lost, nothing else.
    const int saved_out = ::dup(STDOUT_FILENO), saved_err = ::dup(STDERR_FILENO);
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    for (int i = 0; i < 50; ++i) console_out("into a closed stream");
    console_err("into a closed stream");
    console_flush();
    ::dup2(saved_out, STDOUT_FILENO);
    ::dup2(saved_err, STDERR_FILENO);
    ::close(saved_out);
    ::close(saved_err);
  }
  {
    // A pipe nobody reads fills up; the callers must still return (a hang
    // here fails the test by its time limit), and once the reader goes away
    // the console recovers.
    RedirectedConsole redirect;
    const std::string line(1000, 'x');
    for (int i = 0; i < 5000; ++i) console_out(line);
    console_flush();
    redirect.close_read_end();
    console_flush();
  }
  RedirectedConsole redirect;
  console_out("after the storm");
  console_flush();
  redirect.restore();
  EXPECT_EQ(read_to_end(redirect.read_end()), "after the storm\n");
}

// A console nobody reads (a service whose output goes to a pipe no one
// empties) must cost console lines only: every log line still reaches the
// file, and the console's losses are counted for the log to tell.
TEST(Console, AConsoleNobodyReadsLosesOnlyItsOwnLinesAndCountsThem) {
  constexpr int kLogLines = 5000;
  ScratchDir dir;
  const Result<void> opened = open_log_file(dir.path() / "quorvd.log");
  ASSERT_TRUE(opened.is_ok()) << opened.reason();
  static_cast<void>(take_dropped_console_lines());
  {
    RedirectedConsole redirect;
    const std::string line(1000, 'x');
    for (int i = 0; i < kLogLines; ++i) {
      console_out(line);
      console_out(line);
      log_line(fmt::format("entrada {}", i));
    }
    flush_lines();
    EXPECT_GT(take_dropped_console_lines(), 0u);
    redirect.close_read_end();
    console_flush();
  }
  const std::vector<std::string> lines = split_at_line_feeds(dir.read("quorvd.log"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLogLines));
  EXPECT_TRUE(lines.back().ends_with(fmt::format("INFO entrada {}", kLogLines - 1))) << lines.back();
}

}  // namespace
}  // namespace quorv

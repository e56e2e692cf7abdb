// The real quorvd binary in a temporary working directory of its own, on a
// free port, with its console captured. The destructor kills it (SIGKILL),
// reaps it and removes the directory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_dir.h"

namespace quorv::testing {

using namespace std::chrono_literals;

// The default bound of the waits below: far above what any of them takes on
// an idle machine, for a sanitizer build on a busy one (under
// ThreadSanitizer, building the online table at start-up alone can take
// seconds).
inline constexpr std::chrono::milliseconds kServerWait = 60s;

class ServerProcess {
 public:
  ServerProcess();
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::filesystem::path& work_dir() const { return work_dir_; }
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Writes a file below the working directory, creating its folders.
  void write_file(const std::filesystem::path& relative, std::string_view content);

  // Starts quorvd with the arguments. Writes serverip.txt with Porta=<port>
  // first unless the test has written its own.
  bool start(const std::vector<std::string>& arguments = {});
  // Kills quorvd with SIGKILL at once and reaps it; start() may then run
  // it again in the same working directory.
  void kill_now();
  // Starts quorvd and waits for its banner.
  bool start_and_wait();

  // Waits until the captured stream holds the text; false on timeout or when
  // the process has ended without writing it.
  bool wait_for_stdout(std::string_view text, std::chrono::milliseconds timeout = kServerWait);
  bool wait_for_stderr(std::string_view text, std::chrono::milliseconds timeout = kServerWait);
  bool wait_for_banner(std::chrono::milliseconds timeout = kServerWait) {
    return wait_for_stdout("quorvd ouvindo em", timeout);
  }

  // The exit status once the process has ended by itself within the timeout.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = kServerWait);

  std::string stdout_text() const;
  std::string stderr_text() const;
  // The activity log, quorvd.log in the working directory ("" before it exists).
  std::string log_text() const;
  bool wait_for_log(std::string_view text, std::chrono::milliseconds timeout = 10s);

  // Sends the signal to the running process; false when it is not running.
  bool send_signal(int signal);

 private:
  bool wait_for(const std::filesystem::path& capture_file, std::string_view text, std::chrono::milliseconds timeout);
  bool reap(bool block);

  ScratchDir root_;
  std::filesystem::path work_dir_;
  std::uint16_t port_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

// A TCP port on the wildcard address that nothing is bound to right now.
std::uint16_t free_port();

}  // namespace quorv::testing

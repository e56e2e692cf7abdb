/*
 * Runs the server binary as a child process and watches it through files. start forks with the
 * standard streams redirected into capture files, and the wait functions poll those files or the
 * log while reap collects the exit status. The pair pid_ and exit_status_ tells the state: a
 * positive pid without a status is a child not yet reaped, and only such a child may be signalled.
 */
#include "support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace quorv::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollStep = 10ms;

// Truncating means that a restarted server begins with empty captures, so a wait cannot match text
// from an earlier run. O_CLOEXEC leaves the server only the copies that dup2 makes as streams 0 to
// 2.
int open_capture(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

// Binds with port 0 so that the kernel picks a port, then asks getsockname which one it was.
// Returns 0 when a step fails.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// The console captures live beside the working directory, not in it, so a
// test sees exactly what the server wrote there.
ServerProcess::ServerProcess() : work_dir_(root_.path() / "work"), port_(free_port()) {
  std::filesystem::create_directory(work_dir_);
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
}

void ServerProcess::write_file(const std::filesystem::path& relative, std::string_view content) {
  root_.write(std::filesystem::path("work") / relative, content);
}

bool ServerProcess::start(const std::vector<std::string>& arguments) {
  // A test that wants another configuration must write this file before calling start.
  if (!std::filesystem::exists(work_dir_ / "serverip.txt")) {
    write_file("serverip.txt", "Porta=" + std::to_string(port_) + "\n");
  }
  const int out = open_capture(root_.path() / "stdout.txt");
  const int err = open_capture(root_.path() / "stderr.txt");
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const std::string dir = work_dir_.string();
  if (out < 0 || err < 0 || in < 0) return false;
  exit_status_.reset();  // a start after the last run ended by itself
  // Built before the fork: the child may only make async-signal-safe calls.
  std::vector<char*> argv{const_cast<char*>("quorvd")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execv(QUORVD_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  ::close(in);
  // A child that fails after the fork still counts as started. It shows up later as exit status
  // 126 for a failed setup or 127 for a failed exec.
  return pid_ > 0;
}

void ServerProcess::kill_now() {
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  // Forgetting both the pid and the status returns the object to its unstarted state.
  pid_ = -1;
  exit_status_.reset();
}

bool ServerProcess::start_and_wait() { return start() && wait_for_banner(); }

bool ServerProcess::wait_for_stdout(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_for("stdout.txt", text, timeout);
}

bool ServerProcess::wait_for_stderr(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_for("stderr.txt", text, timeout);
}

bool ServerProcess::wait_for(const std::filesystem::path& capture_file, std::string_view text,
                             std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The exit is noted before the capture is read, so lines written just
    // before the end are still seen.
    const bool ended = exit_status_.has_value() || reap(false);
    // The text is looked for before the end or the deadline is considered, so even a zero timeout
    // checks the file once.
    if (root_.read(capture_file).find(text) != std::string::npos) return true;
    if (ended || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

std::optional<int> ServerProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exit_status_ && !reap(false) && Clock::now() < deadline) std::this_thread::sleep_for(kPollStep);
  return exit_status_;
}

std::string ServerProcess::stdout_text() const { return root_.read("stdout.txt"); }
std::string ServerProcess::log_text() const { return root_.read("work/quorvd.log"); }

bool ServerProcess::wait_for_log(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_for("work/quorvd.log", text, timeout);
}

bool ServerProcess::send_signal(int signal) {
  // A reaped pid may already belong to another process, hence the check for a recorded status.
  return pid_ > 0 && !exit_status_ && ::kill(pid_, signal) == 0;
}
std::string ServerProcess::stderr_text() const { return root_.read("stderr.txt"); }

// True once the process has ended; records how.
bool ServerProcess::reap(bool block) {
  // waitpid takes -1 as any child of the caller, so an unstarted server must not reach it.
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done != pid_) return false;
  // Follows the shell convention for signals: an end by SIGKILL, signal 9, is recorded as 137.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

}  // namespace quorv::testing

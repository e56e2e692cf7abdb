/*
 * Forks and executes one program, feeds it its input through a pipe, then polls for its exit until
 * a deadline. Setup failures, a short write, a timeout and a nonzero exit all come back as the
 * same false.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace quorv::bench {

bool run_tool(const std::filesystem::path& program, std::string_view argument, std::string_view input,
              const std::filesystem::path& output, std::chrono::milliseconds timeout) {
  int in[2];
  // Close-on-exec drops the child's pipe ends at exec, while the dup2 copies on 0 and 1 survive;
  // the tool then sees end of input once the parent closes its end.
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string path = program.string();
  const std::string arg(argument);
  // A failed open skips the fork but shares its -1, so the descriptors are still closed below.
  const pid_t pid = out < 0 ? -1 : ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (::dup2(in[0], 0) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    ::execl(path.c_str(), path.c_str(), arg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  if (out >= 0) ::close(out);
  // The input is a line or two, well below the pipe's capacity, so writing
  // it whole before waiting cannot block.
  const bool written = pid > 0 && ::write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  ::close(in[1]);
  if (pid <= 0) return false;

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quorv::bench

/*
 * Runs quorvctl or quorvd once as a child process and hands back its exit status and output.
 * Standard input, output and error are files in a scratch folder, not pipes, so the child never
 * blocks on a full pipe while the parent only waits; the captures are read after it has ended.
 */
#include "support/ctl_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/scratch_dir.h"

namespace quorv::testing {
namespace {

// quorvctl is built beside quorvd.
std::filesystem::path quorvctl_binary() { return std::filesystem::path(QUORVD_BINARY).parent_path() / "quorvctl"; }

// O_CLOEXEC closes these descriptors at exec; the dup2 copies on 0, 1 and 2 do not carry it and
// stay open.
int open_for(const std::filesystem::path& path, int flags) { return ::open(path.c_str(), flags | O_CLOEXEC, 0644); }

// Polls every 10 ms. A child past the deadline is killed and then waited for, so it leaves no
// zombie; death by a signal also gives -1.
int wait_bounded(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program with these words as its argv, run in `cwd` (or here when
// empty).
CtlRun run_program(const std::string& binary, std::vector<std::string> words, const std::filesystem::path& cwd,
                   std::string_view input, std::chrono::milliseconds timeout) {
  ScratchDir captures;
  captures.write("in.txt", input);
  const int in = open_for(captures.path() / "in.txt", O_RDONLY);
  const int out = open_for(captures.path() / "out.txt", O_WRONLY | O_CREAT | O_TRUNC);
  const int err = open_for(captures.path() / "err.txt", O_WRONLY | O_CREAT | O_TRUNC);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  CtlRun run;
  // A capture file that did not open skips the fork, and the caller gets the default status of -1.
  const pid_t pid = in < 0 || out < 0 || err < 0 ? -1 : ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    // A failed set-up step ends the child with 126 and a failed exec with 127, which reach the
    // caller as its status.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  for (const int fd : {in, out, err}) {
    if (fd >= 0) ::close(fd);
  }
  if (pid < 0) return run;
  run.status = wait_bounded(pid, timeout);
  run.out = captures.read("out.txt");
  run.err = captures.read("err.txt");
  return run;
}

}  // namespace

CtlRun run_quorvctl(const std::filesystem::path& dir, const std::vector<std::string>& args, std::string_view input,
                    std::chrono::milliseconds timeout) {
  std::vector<std::string> words{"quorvctl", "-C", dir.string()};
  words.insert(words.end(), args.begin(), args.end());
  return run_program(quorvctl_binary().string(), std::move(words), {}, input, timeout);
}

CtlRun run_quorvd_until_exit(const std::filesystem::path& dir, std::chrono::milliseconds timeout) {
  return run_program(QUORVD_BINARY, {"quorvd"}, dir, {}, timeout);
}

}  // namespace quorv::testing

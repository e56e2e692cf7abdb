// Admission of backups: one at a time, none once the server is stopping,
// and the one under way told to give up when the stop comes. Thread safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace quorv {

class BackupGate {
 public:
  // Lets a backup making its copy in `folder` in: nothing when it may go on,
  // else why not.
  std::optional<std::string> enter(const std::filesystem::path& folder);
  // The backup let in has ended and its hidden folder is gone or finished.
  void leave();
  // The backup under way is to stop at its next step.
  bool cancelled() const { return cancelled_.load(); }
  // Refuses every later backup, cancels the one under way and waits up to
  // `limit` for it to end: the hidden folder of the one still running then,
  // if any.
  std::optional<std::filesystem::path> stop(std::chrono::steady_clock::duration limit);

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  bool running_ = false;
  bool stopping_ = false;
  std::filesystem::path folder_;
  std::atomic<bool> cancelled_ = false;
};

// The server's one gate.
BackupGate& backup_gate();

}  // namespace quorv

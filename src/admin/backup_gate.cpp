/*
 * Admits one backup at a time through a flag under a mutex: enter sets it, leave clears it and
 * wakes stop, which waits for that within its limit.
 */
#include "admin/backup_gate.h"

namespace quorv {

std::optional<std::string> BackupGate::enter(const std::filesystem::path& folder) {
  std::lock_guard guard(mutex_);
  if (stopping_) return std::string("o servidor está parando");
  // Two copies would only slow each other down.
  if (running_) return std::string("outra cópia de segurança em andamento");
  running_ = true;
  folder_ = folder;
  return std::nullopt;
}

void BackupGate::leave() {
  {
    std::lock_guard guard(mutex_);
    running_ = false;
  }
  left_.notify_all();
}

std::optional<std::filesystem::path> BackupGate::stop(std::chrono::steady_clock::duration limit) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  cancelled_ = true;
  // The flag is tested before any waiting, so with no backup running this returns at once. The
  // wait releases the mutex, which leave needs.
  if (left_.wait_for(lock, limit, [&] { return !running_; })) return std::nullopt;
  return folder_;
}

BackupGate& backup_gate() {
  static BackupGate gate;
  return gate;
}

}  // namespace quorv

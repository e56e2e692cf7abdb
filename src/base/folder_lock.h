// One server per working directory: an exclusive lock on `quorvd.lock`,
// held for the life of the process (the kernel drops it when the process
// ends, however it ends). The file holds the holder's process id, so a
// second server, and the offline tools, can say who holds it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorv {

inline constexpr const char* kLockFileName = "quorvd.lock";

struct FolderLock {
  bool held = false;   // taken by this process
  std::string holder;  // when not taken: the holder's process id, or empty
  std::string error;   // when not taken and nobody holds it: why
};

// Takes the lock on the folder and writes our process id into it; the
// descriptor stays open (and the lock held) until the process ends.
FolderLock lock_working_folder(const std::filesystem::path& folder);

// The process id of a server holding the folder's lock; nothing when none
// does. Takes no lock that outlives the call.
std::optional<std::string> server_holding(const std::filesystem::path& folder);

}  // namespace quorv

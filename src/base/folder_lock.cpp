/*
 * The flock, not the file's existence, marks a folder as taken, so a file left by a dead server
 * blocks nobody; the pid inside only tells who holds it.
 */
#include "base/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/text.h"

namespace quorv {
namespace {

std::string holder_of(int fd) {
  char buffer[32] = {};
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  return n > 0 ? std::string(trim(std::string_view(buffer, static_cast<std::size_t>(n)))) : std::string();
}

}  // namespace

FolderLock lock_working_folder(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kLockFileName;
  // Opened without O_TRUNC, since that would wipe a running server's pid before the lock is even
  // tried.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return {false, {}, std::strerror(errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    FolderLock busy{false, holder_of(fd), errno == EWOULDBLOCK ? std::string() : std::strerror(errno)};
    ::close(fd);
    return busy;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first, or pid 678 written over 12345 would leave a stray 5 on a second line.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The lock holds all the same; only the name of its holder is missing.
  }
  return {true, {}, {}};  // the descriptor stays open for the life of the process
}

std::optional<std::string> server_holding(const std::filesystem::path& folder) {
  const int fd = ::open((folder / kLockFileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> holder;
  // A shared lock, so that simultaneous probes don't refuse one another; the holder may be an
  // empty string when no pid can be read.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) holder = holder_of(fd);
  ::close(fd);
  return holder;
}

}  // namespace quorv

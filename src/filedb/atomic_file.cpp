/*
 * Replaces and reads whole files through POSIX calls. A write fills a temporary in the target's
 * own folder, so the rename stays within one folder, and flushes it first: renamed before the
 * flush, a power cut could leave the target's name on incomplete data.
 */
#include "filedb/atomic_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

namespace quorv {
namespace {

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    // A write may take only part of the data, so the loop goes on with the rest; one interrupted
    // by a signal is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Longer than any name the store files (at most 20 bytes), so a temporary can
// never stand in for an account, a character name or an export.
std::string temporary_name() {
  return fmt::format(".quorv-tmp-{:016x}", randombytes_random() | (std::uint64_t{randombytes_random()} << 32));
}

}  // namespace

bool write_file_atomic(const std::filesystem::path& path, std::string_view data) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  // The error is not looked at here: a folder that could not be made shows up as a failed open
  // below.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  const std::filesystem::path tmp = folder / temporary_name();
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = write_all(fd, data) && ::fsync(fd) == 0;
  // close comes first in the condition so the descriptor is released even after a failed write;
  // the rename is reached only when write, flush and close all succeeded.
  if (::close(fd) != 0 || !written || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  sync_folder(folder);
  return true;
}

bool read_whole_file(const std::filesystem::path& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // Cleared only once a regular file is open, so an earlier refusal leaves out untouched, while a
  // read error further on leaves the part read so far.
  out.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace quorv

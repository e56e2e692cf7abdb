#include "base/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quorv {
namespace {

constexpr std::size_t kChunk = 1 << 20;

Result<void> failure(const std::filesystem::path& path) {
  return Result<void>::failure(fmt::format("{}: {}", path.string(), std::strerror(errno)));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closing reports a write the kernel could not complete (a full disk on
  // some file systems), so it is checked.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Moves the data in the kernel where it can, else through a buffer.
bool copy_data(int in, int out, std::uint64_t& bytes) {
  for (;;) {
    const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
    if (moved == 0) return true;
    if (moved > 0) {
      bytes += static_cast<std::uint64_t>(moved);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    break;
  }
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
    bytes += static_cast<std::uint64_t>(got);
  }
}

Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode,
                       CopyTally& tally) {
  Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return failure(from);
  // Private until it has its mode, whatever the umask.
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return failure(to);
  errno = 0;
  if (!copy_data(in.get(), out.get(), tally.bytes)) {
    // Which end failed: a read error names the source, anything else the copy.
    return errno == EIO ? failure(from) : failure(to);
  }
  if (::fchmod(out.get(), mode & 07777) != 0 || !out.close()) return failure(to);
  ++tally.files;
  return Result<void>::ok();
}

Result<void> copy_folder(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode,
                         std::string_view skip_prefix, CopyTally& tally, const std::function<bool()>& after_file) {
  if (::mkdir(to.c_str(), 0700) != 0) return failure(to);
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(from.c_str()), ::closedir);
  if (!folder) return failure(from);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(folder.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name.starts_with(skip_prefix)) continue;
    names.emplace_back(name);
  }
  if (errno != 0) return failure(from);
  folder.reset();
  for (const std::string& name : names) {
    Result<void> copied = copy_tree(from / name, to / name, skip_prefix, tally, after_file);
    if (copied.failed()) return copied;
  }
  // Opened to others only once it is whole.
  if (::chmod(to.c_str(), mode & 07777) != 0) return failure(to);
  return Result<void>::ok();
}

}  // namespace

Result<void> copy_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::string_view skip_prefix, CopyTally& tally, const std::function<bool()>& after_file) {
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0) return failure(from);
  if (S_ISDIR(info.st_mode)) return copy_folder(from, to, info.st_mode, skip_prefix, tally, after_file);
  if (!S_ISREG(info.st_mode)) return Result<void>::failure(fmt::format("{}: não é arquivo nem pasta", from.string()));
  if (Result<void> copied = copy_file(from, to, info.st_mode, tally); copied.failed()) return copied;
  if (after_file && !after_file()) return Result<void>::failure(fmt::format("{}: cópia interrompida", to.string()));
  return Result<void>::ok();
}

Result<void> flush_file_system(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::syncfs(fd.get()) != 0) return failure(path);
  return Result<void>::ok();
}

}  // namespace quorv

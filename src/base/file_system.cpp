#include "base/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

namespace quorv {
namespace {

// Far above anything the server keeps (an account's XML form is under
// 100 KiB), far below what a process can hold.
constexpr off_t kMaxReadableFile = off_t{64} << 20;

// A write that stops short with no error (a full disk on some file systems)
// is a full disk.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Reads to the end of the file. The size from fstat is only a hint: the loop
// runs until read reports the end, so a file that grows or shrinks meanwhile
// is still read whole.
Result<std::string> read_all(int fd, std::size_t size_hint) {
  std::string out(size_hint + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Result<std::string>::failure(std::strerror(errno));
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return Result<std::string>::found(std::move(out));
}

constexpr std::size_t kCopyChunk = 1 << 20;

// Moves the data in the kernel where it can, else through a buffer.
bool copy_data(int in, int out) {
  for (;;) {
    const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (moved == 0) return true;
    if (moved > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    break;
  }
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (const int error = write_all(out, {buffer.data(), static_cast<std::size_t>(got)}); error != 0) {
      errno = error;
      return false;
    }
  }
}

// Which end failed: a read error names the source, anything else the copy.
Result<void> copy_open_file(int in, const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  if (::fstat(in, &st) != 0) return path_failure(from, errno);
  if (!S_ISREG(st.st_mode)) return Result<void>::failure(from.string() + ": não é um arquivo comum");
  // Private until it has its mode, whatever the umask.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return path_failure(to, errno);
  errno = 0;
  if (!copy_data(in, out)) {
    const Result<void> failed = errno == EIO ? path_failure(from, errno) : path_failure(to, errno);
    ::close(out);
    return failed;
  }
  if (::fchmod(out, st.st_mode & 07777) != 0) {
    const Result<void> failed = path_failure(to, errno);
    ::close(out);
    return failed;
  }
  // Closing reports a write the kernel could not complete (a full disk on
  // some file systems), so it is checked.
  if (::close(out) != 0) return path_failure(to, errno);
  return Result<void>::ok();
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with the given permission bits for every folder it creates.
Result<void> make_folders(const std::filesystem::path& folder, mode_t mode) {
  if (folder.empty() || is_folder(folder)) return Result<void>::ok();
  const std::filesystem::path parent = folder.parent_path();
  if (parent != folder) {
    if (Result<void> made = make_folders(parent, mode); made.failed()) return made;
  }
  if (::mkdir(folder.c_str(), mode) == 0) return Result<void>::ok();
  const int error = errno;
  if (error == EEXIST && is_folder(folder)) return Result<void>::ok();
  return path_failure(folder, error);
}

// The outcome of a call that answers 0 or -1 with errno.
Result<void> checked(int answer, const std::filesystem::path& path) {
  return answer == 0 ? Result<void>::ok() : path_failure(path, errno);
}

// Writes all of the data to the open file, flushes it as asked and closes it;
// the first failure is the one reported. Closing is checked: it reports a
// write the kernel could not complete.
Result<void> finish_write(int fd, const std::filesystem::path& path, std::string_view data, Flush flush,
                          int (*flush_call)(int)) {
  int error = write_all(fd, data);
  if (error == 0 && flush == Flush::kYes && flush_call(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error == 0 ? Result<void>::ok() : path_failure(path, error);
}

// Opens the file or folder only to flush it.
Result<void> flush_path(const std::filesystem::path& path, int flags, int (*flush_call)(int)) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return path_failure(path, errno);
  int error = flush_call(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error == 0 ? Result<void>::ok() : path_failure(path, error);
}

// Only regular files: a folder cannot be read, and a pipe or device could
// block the caller (and with it the state lock) for ever. Every file the
// server reads is small; one larger than the cap (a sparse file costs no
// disk) is unreadable like any other instead of exhausting memory and ending
// the server.
Result<std::string> read_open_file(int fd, off_t max_size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Result<std::string>::failure(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Result<std::string>::failure("é uma pasta");
  if (!S_ISREG(st.st_mode)) return Result<std::string>::failure("não é um arquivo comum");
  if (st.st_size > max_size) return Result<std::string>::failure("grande demais");
  return read_all(fd, static_cast<std::size_t>(st.st_size));
}

// Up to `length` bytes from `offset`, fewer only at the end of the file.
Result<std::string> read_piece(int fd, std::uint64_t offset, std::size_t length) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Result<std::string>::failure(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Result<std::string>::failure("é uma pasta");
  if (!S_ISREG(st.st_mode)) return Result<std::string>::failure("não é um arquivo comum");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::string out(offset >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset)), '\0');
  std::size_t used = 0;
  while (used < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + used, out.size() - used, static_cast<off_t>(offset + used));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Result<std::string>::failure(std::strerror(errno));
    if (n == 0) break;  // cut shorter meanwhile
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return Result<std::string>::found(std::move(out));
}

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem(mode_t file_mode, mode_t folder_mode) : file_mode_(file_mode), folder_mode_(folder_mode) {}

  Result<void> create_folders(const Path& folder) override { return make_folders(folder, folder_mode_); }

  Result<void> write_file(const Path& file, std::string_view data, Flush flush) override {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, file_mode_);
    if (fd < 0) return path_failure(file, errno);
    return finish_write(fd, file, data, flush, ::fsync);
  }

  Result<void> append_file(const Path& file, std::string_view data, Flush flush) override {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, file_mode_);
    if (fd < 0) return path_failure(file, errno);
    // fdatasync carries the new size with the data: enough for a reader
    // after a power cut to find every byte appended.
    return finish_write(fd, file, data, flush, ::fdatasync);
  }

  Result<void> rename(const Path& from, const Path& to) override {
    return checked(::rename(from.c_str(), to.c_str()), to);
  }

  Result<void> link(const Path& from, const Path& to) override { return checked(::link(from.c_str(), to.c_str()), to); }

  Result<void> copy_file(const Path& from, const Path& to) override {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return path_failure(from, errno);
    Result<void> copied = copy_open_file(in, from, to);
    ::close(in);
    return copied;
  }

  Result<void> remove(const Path& file) override {
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return Result<void>::ok();
    return path_failure(file, errno);
  }

  Result<std::string> read_file(const Path& file) override { return read_up_to(file, kMaxReadableFile); }

  Result<std::string> read_large_file(const Path& file) override {
    return read_up_to(file, std::numeric_limits<off_t>::max());
  }

  Result<std::string> read_range(const Path& file, std::uint64_t offset, std::size_t length) override {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Result<std::string>::absent();
      return Result<std::string>::failure(std::strerror(errno));
    }
    Result<std::string> result = read_piece(fd, offset, length);
    ::close(fd);
    return result;
  }

  EntryKind kind(const Path& path) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? EntryKind::kFolder : EntryKind::kOther;
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::kNone : EntryKind::kOther;
  }

  Result<std::vector<std::string>> list_folder(const Path& folder) override {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) return Result<std::vector<std::string>>::absent();
      return Result<std::vector<std::string>>::failure(std::strerror(errno));
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) return Result<std::vector<std::string>>::failure(std::strerror(error));
    return Result<std::vector<std::string>>::found(std::move(names));
  }

  Result<void> flush_folder(const Path& folder) override {
    return flush_path(folder, O_RDONLY | O_DIRECTORY, ::fsync);
  }

  Result<void> flush_file(const Path& file) override { return flush_path(file, O_RDONLY, ::fdatasync); }

 private:
  static Result<std::string> read_up_to(const Path& file, off_t max_size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Result<std::string>::absent();
      return Result<std::string>::failure(std::strerror(errno));
    }
    Result<std::string> result = read_open_file(fd, max_size);
    ::close(fd);
    return result;
  }

  const mode_t file_mode_;
  const mode_t folder_mode_;
};

}  // namespace

std::shared_ptr<FileSystem> posix_file_system() {
  static const std::shared_ptr<FileSystem> fs = std::make_shared<PosixFileSystem>(0666, 0777);
  return fs;
}

std::shared_ptr<FileSystem> private_file_system() {
  static const std::shared_ptr<FileSystem> fs = std::make_shared<PosixFileSystem>(0600, 0700);
  return fs;
}

Result<void> path_failure(const std::filesystem::path& path, int error) {
  return Result<void>::failure(path.string() + ": " + std::strerror(error), error);
}

}  // namespace quorv

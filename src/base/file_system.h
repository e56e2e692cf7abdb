// The file operations the store is built from, behind one small interface so
// a test can make any single step fail, or stop every step after the N-th
// (a simulated kill), and then check what the next reader finds on disk.
//
// Every operation answers a result; none throws, and none leaves its reason
// in errno: a failure's reason reads "<path>: <why>", naming the path of the
// call that failed, so no later call can overwrite it. Thread safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorv {

// What is found at a path, without following a final symbolic link.
enum class EntryKind {
  kNone,    // surely absent
  kFolder,  // a folder
  kOther,   // anything else, or something we could not look at
};

// Whether write_file waits until the data is on disk before it returns.
enum class Flush { kNo, kYes };

class FileSystem {
 public:
  using Path = std::filesystem::path;

  virtual ~FileSystem() = default;

  // Creates the folder and every missing parent. Ok when it is a folder
  // afterwards, also when it already was one.
  virtual Result<void> create_folders(const Path& folder) = 0;

  // Creates or truncates the file and writes all of the data. A failure may
  // leave a partial file behind.
  virtual Result<void> write_file(const Path& file, std::string_view data, Flush flush) = 0;

  // Appends all of the data to the file, creating it when missing. With
  // Flush::kYes the data (and the file's new size) is on disk on return.
  virtual Result<void> append_file(const Path& file, std::string_view data, Flush flush) = 0;

  // Replaces `to` with `from` in one step (both in the same file system).
  virtual Result<void> rename(const Path& from, const Path& to) = 0;

  // Gives the file `from` the second name `to`; fails, changing nothing, when
  // anything at all exists at `to`.
  virtual Result<void> link(const Path& from, const Path& to) = 0;

  // Makes `to`, where nothing may exist yet, a new file with the content and
  // permission bits of the file `from` (a symbolic link is followed), without
  // flushing it. A failure names whichever end failed; it may leave a
  // partial file at `to`.
  virtual Result<void> copy_file(const Path& from, const Path& to) = 0;

  // Removes a file. Ok when nothing is left at the path, also when
  // nothing was there to begin with.
  virtual Result<void> remove(const Path& file) = 0;

  // The whole content of a regular file. Absent when nothing is at the path;
  // failed, with the reason, for a folder or a file that cannot be read.
  virtual Result<std::string> read_file(const Path& file) = 0;
  // The same without the size cap that guards every other read: for the
  // journal, which the server wrote and which holds whatever is owed.
  virtual Result<std::string> read_large_file(const Path& file) = 0;
  // Up to `length` bytes of a regular file from `offset` on: fewer only where
  // the file ends, none past its end. For reading a file of any size a piece
  // at a time (the journal at start-up) while holding one piece. Absent and
  // failed as read_file.
  virtual Result<std::string> read_range(const Path& file, std::uint64_t offset, std::size_t length) = 0;

  virtual EntryKind kind(const Path& path) = 0;

  // The names in the folder (not "." or ".."), in the order the system
  // lists them. Absent when there is no such folder.
  virtual Result<std::vector<std::string>> list_folder(const Path& folder) = 0;

  // Waits until the folder's entries (names created, renamed or removed in
  // it) are on disk.
  virtual Result<void> flush_folder(const Path& folder) = 0;

  // Waits until the file's data is on disk (its name is the folder's).
  virtual Result<void> flush_file(const Path& file) = 0;
};

// The operating system's files: new files 0666 and folders 0777 before the
// umask, for files other programs read (the status page, the guild list).
// Shared and stateless.
std::shared_ptr<FileSystem> posix_file_system();

// The same, but new files 0600 and folders 0700: for whatever holds player
// passwords (account folders and files, exports, import files set aside), so
// that only the server's own user can read them whatever the umask.
std::shared_ptr<FileSystem> private_file_system();

// The failure of a call on `path` with the system's error number: for
// implementations of the seam (the real one and the tests' doubles).
Result<void> path_failure(const std::filesystem::path& path, int error);

}  // namespace quorv

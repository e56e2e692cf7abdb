/*
 * Puts a check in front of writes, appends, renames and removals: may_change looks at the path,
 * and only when it passes does the call go on to real(), so a refused call leaves the disk
 * untouched.
 */
#include "support/blocked_paths.h"

#include <cerrno>

namespace quorv {

Result<void> BlockedPaths::may_change(const Path& path) const {
  if (!blocked || path.string().find(marker_) == std::string::npos) return Result<void>::ok();
  return path_failure(path, EROFS);
}

Result<void> BlockedPaths::write_file(const Path& file, std::string_view data, Flush flush) {
  if (Result<void> allowed = may_change(file); allowed.failed()) return allowed;
  return real().write_file(file, data, flush);
}

Result<void> BlockedPaths::append_file(const Path& file, std::string_view data, Flush flush) {
  if (Result<void> allowed = may_change(file); allowed.failed()) return allowed;
  return real().append_file(file, data, flush);
}

// Either name holding the marker refuses the rename, so a file can be moved neither out of nor
// into a blocked path.
Result<void> BlockedPaths::rename(const Path& from, const Path& to) {
  if (Result<void> allowed = may_change(from); allowed.failed()) return allowed;
  if (Result<void> allowed = may_change(to); allowed.failed()) return allowed;
  return real().rename(from, to);
}

Result<void> BlockedPaths::remove(const Path& file) {
  if (Result<void> allowed = may_change(file); allowed.failed()) return allowed;
  return real().remove(file);
}

}  // namespace quorv

#include "support/blocked_paths.h"

#include <cerrno>

namespace quorv {

bool BlockedPaths::may_change(const Path& path) const {
  if (!blocked || path.string().find(marker_) == std::string::npos) return true;
  errno = EROFS;
  return false;
}

bool BlockedPaths::write_file(const Path& file, std::string_view data, Flush flush) {
  return may_change(file) && real().write_file(file, data, flush);
}

bool BlockedPaths::append_file(const Path& file, std::string_view data, Flush flush) {
  return may_change(file) && real().append_file(file, data, flush);
}

bool BlockedPaths::rename(const Path& from, const Path& to) {
  return may_change(from) && may_change(to) && real().rename(from, to);
}

bool BlockedPaths::remove(const Path& file) { return may_change(file) && real().remove(file); }

}  // namespace quorv

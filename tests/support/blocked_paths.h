// The real files, but while `blocked` holds, nothing may change a path that
// contains the marker: writes, appends, renames away and removals fail with
// EROFS, while reads and everything else pass. An import folder the server
// may read but not empty, or a journal the disk will not take.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "support/forwarding_file_system.h"

namespace quorv {

class BlockedPaths final : public ForwardingFileSystem {
 public:
  explicit BlockedPaths(std::string marker) : marker_(std::move(marker)) {}
  std::atomic<bool> blocked{true};

  bool write_file(const Path& file, std::string_view data, Flush flush) override;
  bool append_file(const Path& file, std::string_view data, Flush flush) override;
  bool rename(const Path& from, const Path& to) override;
  Result<void> copy_file(const Path& from, const Path& to) override {
    if (!may_change(to)) return Result<void>::failure("Read-only file system");
    return real().copy_file(from, to);
  }
  bool remove(const Path& file) override;

 private:
  // False (errno set) when the path may not change now.
  bool may_change(const Path& path) const;

  std::string marker_;
};

}  // namespace quorv

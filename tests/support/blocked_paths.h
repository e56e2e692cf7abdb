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

  Result<void> write_file(const Path& file, std::string_view data, Flush flush) override;
  Result<void> append_file(const Path& file, std::string_view data, Flush flush) override;
  Result<void> rename(const Path& from, const Path& to) override;
  Result<void> copy_file(const Path& from, const Path& to) override {
    if (Result<void> allowed = may_change(to); allowed.failed()) return allowed;
    return real().copy_file(from, to);
  }
  Result<void> remove(const Path& file) override;

 private:
  // Failed (read-only file system) when the path may not change now.
  Result<void> may_change(const Path& path) const;

  std::string marker_;
};

}  // namespace quorv

// The real files, but while `blocked` holds, nothing may change a path that
// contains the marker: writes, appends, renames away and removals fail with
// EROFS, while reads and everything else pass. An import folder the server
// may read but not empty, or a journal the disk will not take.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/file_system.h"

namespace quorv {

class BlockedPaths final : public FileSystem {
 public:
  explicit BlockedPaths(std::string marker) : marker_(std::move(marker)) {}
  std::atomic<bool> blocked{true};

  bool create_folders(const Path& folder) override { return real_->create_folders(folder); }
  bool write_file(const Path& file, std::string_view data, Flush flush) override;
  bool append_file(const Path& file, std::string_view data, Flush flush) override;
  bool rename(const Path& from, const Path& to) override;
  bool link(const Path& from, const Path& to) override { return real_->link(from, to); }
  Result<void> copy_file(const Path& from, const Path& to) override {
    if (!may_change(to)) return Result<void>::failure("Read-only file system");
    return real_->copy_file(from, to);
  }
  bool remove(const Path& file) override;
  Result<std::string> read_file(const Path& file) override { return real_->read_file(file); }
  Result<std::string> read_large_file(const Path& file) override { return real_->read_large_file(file); }
  Result<std::string> read_range(const Path& file, std::uint64_t offset, std::size_t length) override {
    return real_->read_range(file, offset, length);
  }
  EntryKind kind(const Path& path) override { return real_->kind(path); }
  Result<std::vector<std::string>> list_folder(const Path& folder) override { return real_->list_folder(folder); }
  bool flush_folder(const Path& folder) override { return real_->flush_folder(folder); }
  bool flush_file(const Path& file) override { return real_->flush_file(file); }

 private:
  // False (errno set) when the path may not change now.
  bool may_change(const Path& path) const;

  std::string marker_;
  std::shared_ptr<FileSystem> real_ = private_file_system();
};

}  // namespace quorv

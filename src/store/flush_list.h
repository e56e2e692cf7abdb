// The files and folders a checkpoint wrote without flushing, flushed once
// each at its end.
#pragma once

#include <filesystem>
#include <set>

#include "base/file_system.h"
#include "base/result.h"

namespace quorv {

class FlushList {
 public:
  explicit FlushList(std::filesystem::path root) : root_(std::move(root)) {}
  // The file's data, its folder's entry for it, and every folder above it up
  // to the root (one of them may have been made for it).
  void file(const std::filesystem::path& path);
  void folder(const std::filesystem::path& path);
  // Flushes everything listed, several at a time: the file system merges
  // flushes that wait together into fewer commits, where one after another
  // each waits for a commit of its own. A failure names the first path that
  // could not be flushed; nothing listed may then count as on disk.
  Result<void> flush(FileSystem& fs) const;
  bool empty() const { return files_.empty() && folders_.empty(); }

 private:
  std::filesystem::path root_;
  std::set<std::filesystem::path> files_;
  std::set<std::filesystem::path> folders_;
};

}  // namespace quorv

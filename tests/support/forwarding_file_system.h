// A file system that hands every call to another (the real one by default),
// for test doubles that change only a few calls: they override those and
// inherit the rest.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/file_system.h"

namespace quorv {

// Holds one file system and passes each call on with the same arguments, returning its result
// unchanged. A deriving class overrides the calls it wants to alter and reaches the wrapped one
// through real(); BlockedPaths does this for writes, appends, renames, copies and removals, while
// links and reads go straight through.
class ForwardingFileSystem : public FileSystem {
 public:
  // The pointer must not be null, since each call goes through it unchecked.
  explicit ForwardingFileSystem(std::shared_ptr<FileSystem> real = private_file_system()) : real_(std::move(real)) {}

  Result<void> create_folders(const Path& folder) override { return real_->create_folders(folder); }
  Result<void> write_file(const Path& file, std::string_view data, Flush flush) override {
    return real_->write_file(file, data, flush);
  }
  Result<void> append_file(const Path& file, std::string_view data, Flush flush) override {
    return real_->append_file(file, data, flush);
  }
  Result<void> rename(const Path& from, const Path& to) override { return real_->rename(from, to); }
  Result<void> link(const Path& from, const Path& to) override { return real_->link(from, to); }
  Result<void> copy_file(const Path& from, const Path& to) override { return real_->copy_file(from, to); }
  Result<void> remove(const Path& file) override { return real_->remove(file); }
  // The three reads are forwarded apart from one another, so a double that changes reading has to
  // override each of them.
  Result<std::string> read_file(const Path& file) override { return real_->read_file(file); }
  Result<std::string> read_large_file(const Path& file) override { return real_->read_large_file(file); }
  Result<std::string> read_range(const Path& file, std::uint64_t offset, std::size_t length) override {
    return real_->read_range(file, offset, length);
  }
  EntryKind kind(const Path& path) override { return real_->kind(path); }
  Result<std::vector<std::string>> list_folder(const Path& folder) override { return real_->list_folder(folder); }
  Result<void> flush_folder(const Path& folder) override { return real_->flush_folder(folder); }
  Result<void> flush_file(const Path& file) override { return real_->flush_file(file); }

 protected:
  FileSystem& real() { return *real_; }

 private:
  // Shared ownership keeps the wrapped file system alive as long as this object.
  std::shared_ptr<FileSystem> real_;
};

}  // namespace quorv

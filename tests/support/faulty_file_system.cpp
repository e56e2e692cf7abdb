/*
 * Gives each file system call a step number and decides from the planned faults whether it runs.
 * Every operation first passes through runs(), which logs it and answers: true lets the call go
 * on, false means nothing is done and an error, or what a dead process would see, comes back. A
 * test can run once without faults, take a number from steps() or first_step(), and plan the
 * failure of that step in a second run.
 */
#include "support/faulty_file_system.h"

#include <cerrno>

namespace quorv {

std::optional<int> FaultyFileSystem::first_step(std::string_view operation) const {
  for (std::size_t i = 0; i < log_.size(); ++i) {
    const std::string_view line = log_[i];
    // The space must follow directly, so "flush" does not match a "flush_folder" line.
    if (line.starts_with(operation) && line.substr(operation.size()).starts_with(' ')) return static_cast<int>(i);
  }
  return std::nullopt;
}

int FaultyFileSystem::steps() const {
  std::lock_guard guard(mutex_);
  return static_cast<int>(log_.size());
}

std::vector<std::string> FaultyFileSystem::log() const {
  std::lock_guard guard(mutex_);
  return log_;
}

bool FaultyFileSystem::runs(std::string_view operation, const Path& path) {
  std::lock_guard guard(mutex_);
  // The step's number is the log's size before its line is added, so the first call is step 0. A
  // step that fails is logged too and still uses up its number.
  const int step = static_cast<int>(log_.size());
  log_.push_back(std::string(operation) + " " + path.string());
  // The whole line is searched, so for renames, links and copies either path can match.
  if (!faults_.fail_path.empty() && log_.back().find(faults_.fail_path) != std::string::npos) return false;
  // An unset fail_at never equals a step. With fail_at 2 only step 2 fails; with stop_from 2,
  // steps 2, 3 and on do not run.
  return step != faults_.fail_at && !(faults_.stop_from && step >= *faults_.stop_from);
}

// A failed step is an input/output error on its path.
Result<void> FaultyFileSystem::create_folders(const Path& folder) {
  if (!runs("create_folders", folder)) return path_failure(folder, EIO);
  return real_->create_folders(folder);
}

Result<void> FaultyFileSystem::write_file(const Path& file, std::string_view data, Flush) {
  if (!runs("write", file)) return path_failure(file, EIO);
  return real_->write_file(file, data, Flush::kNo);
}

Result<void> FaultyFileSystem::append_file(const Path& file, std::string_view data, Flush) {
  if (!runs("append", file)) return path_failure(file, EIO);
  return real_->append_file(file, data, Flush::kNo);
}

Result<void> FaultyFileSystem::rename(const Path& from, const Path& to) {
  // The source is folded into the operation, which gives the line "rename /a /b"; the error names
  // the target.
  if (!runs("rename " + from.string(), to)) return path_failure(to, EIO);
  return real_->rename(from, to);
}

Result<void> FaultyFileSystem::link(const Path& from, const Path& to) {
  if (!runs("link " + from.string(), to)) return path_failure(to, EIO);
  return real_->link(from, to);
}

Result<void> FaultyFileSystem::copy_file(const Path& from, const Path& to) {
  if (!runs("copy " + from.string(), to)) return path_failure(to, EIO);
  return real_->copy_file(from, to);
}

Result<void> FaultyFileSystem::remove(const Path& file) {
  if (!runs("remove", file)) return path_failure(file, EIO);
  return real_->remove(file);
}

// A failed read is an input/output error; a dead process reads nothing.
Result<std::string> FaultyFileSystem::read_file(const Path& file) {
  if (!runs("read", file)) {
    // runs() has already logged this step, so with stop_from 2, step 2 leaves steps() at 3 and
    // stopped() is true.
    return stopped() ? Result<std::string>::absent() : Result<std::string>::failure("Input/output error");
  }
  return real_->read_file(file);
}

Result<std::string> FaultyFileSystem::read_large_file(const Path& file) {
  if (!runs("read", file)) {
    return stopped() ? Result<std::string>::absent() : Result<std::string>::failure("Input/output error");
  }
  return real_->read_large_file(file);
}

// A dead process reads no bytes at all: a reader it stopped halfway sees the
// file end there, as it would see a missing file from the start.
Result<std::string> FaultyFileSystem::read_range(const Path& file, std::uint64_t offset, std::size_t length) {
  if (!runs("read", file)) {
    return stopped() ? Result<std::string>::found({}) : Result<std::string>::failure("Input/output error");
  }
  return real_->read_range(file, offset, length);
}

// A look that fails reports "something may be there", as the real one does
// when it cannot tell; a dead process sees nothing at all.
EntryKind FaultyFileSystem::kind(const Path& path) {
  if (runs("kind", path)) return real_->kind(path);
  return stopped() ? EntryKind::kNone : EntryKind::kOther;
}

Result<std::vector<std::string>> FaultyFileSystem::list_folder(const Path& folder) {
  if (runs("list", folder)) return real_->list_folder(folder);
  if (stopped()) return Result<std::vector<std::string>>::absent();
  return Result<std::vector<std::string>>::failure("Input/output error");
}

Result<void> FaultyFileSystem::flush_folder(const Path& folder) {
  if (!runs("flush_folder", folder)) return path_failure(folder, EIO);
  // Asks the real file system directly, so this check adds no step to the log.
  if (real_->kind(folder) != EntryKind::kFolder) return path_failure(folder, ENOENT);
  return Result<void>::ok();
}

Result<void> FaultyFileSystem::flush_file(const Path& file) {
  if (!runs("flush_file", file)) return path_failure(file, EIO);
  return Result<void>::ok();
}

}  // namespace quorv

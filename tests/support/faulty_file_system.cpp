#include "support/faulty_file_system.h"

namespace quorv {

std::optional<int> FaultyFileSystem::first_step(std::string_view operation) const {
  for (std::size_t i = 0; i < log_.size(); ++i) {
    const std::string_view line = log_[i];
    if (line.starts_with(operation) && line.substr(operation.size()).starts_with(' ')) return static_cast<int>(i);
  }
  return std::nullopt;
}

bool FaultyFileSystem::runs(std::string_view operation, const Path& path) {
  const int step = steps();
  log_.push_back(std::string(operation) + " " + path.string());
  if (!faults_.fail_path.empty() && log_.back().find(faults_.fail_path) != std::string::npos) return false;
  return step != faults_.fail_at && !(faults_.stop_from && step >= *faults_.stop_from);
}

bool FaultyFileSystem::create_folders(const Path& folder) {
  return runs("create_folders", folder) && real_->create_folders(folder);
}

bool FaultyFileSystem::write_file(const Path& file, std::string_view data, Flush) {
  return runs("write", file) && real_->write_file(file, data, Flush::kNo);
}

bool FaultyFileSystem::overwrite_file(const Path& file, std::string_view data) {
  return runs("overwrite", file) && real_->overwrite_file(file, data);
}

bool FaultyFileSystem::append_file(const Path& file, std::string_view data, Flush) {
  return runs("append", file) && real_->append_file(file, data, Flush::kNo);
}

bool FaultyFileSystem::rename(const Path& from, const Path& to) {
  return runs("rename " + from.string(), to) && real_->rename(from, to);
}

bool FaultyFileSystem::link(const Path& from, const Path& to) {
  return runs("link " + from.string(), to) && real_->link(from, to);
}

bool FaultyFileSystem::remove(const Path& file) { return runs("remove", file) && real_->remove(file); }

// A failed read is an input/output error; a dead process reads nothing.
Loaded<std::string> FaultyFileSystem::read_file(const Path& file) {
  if (!runs("read", file)) {
    return stopped() ? Loaded<std::string>::absent() : Loaded<std::string>::unreadable("Input/output error");
  }
  return real_->read_file(file);
}

// A look that fails reports "something may be there", as the real one does
// when it cannot tell; a dead process sees nothing at all.
EntryKind FaultyFileSystem::kind(const Path& path) {
  if (runs("kind", path)) return real_->kind(path);
  return stopped() ? EntryKind::kNone : EntryKind::kOther;
}

bool FaultyFileSystem::flush_folder(const Path& folder) {
  return runs("flush_folder", folder) && real_->kind(folder) == EntryKind::kFolder;
}

bool FaultyFileSystem::flush_all(const Path& folder) { return runs("flush_all", folder); }

}  // namespace quorv

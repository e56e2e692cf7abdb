/*
 * Runs each call on the real disk and mirrors its effect in a table of inodes that hold a live and
 * a durable version of their contents. A call takes the mutex, asks step() whether it may run,
 * does the real operation, and changes the model only once that has succeeded, so disk and live
 * half agree. Flushes only copy live to durable inside the model. cut() then empties the root and
 * rebuilds it from the durable half, starting at inode 0.
 */
#include "support/power_cut_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

namespace quorv {

// Without a step number the power goes off only through cut() or kill().
PowerCutFileSystem::PowerCutFileSystem(Path root, std::optional<int> power_off_from)
    : PowerCutFileSystem(std::move(root), Faults{.powerOffFrom = power_off_from, .error = EIO}) {}

PowerCutFileSystem::PowerCutFileSystem(Path root, Faults faults)
    : root_(root.lexically_normal()), faults_(std::move(faults)) {
  // Must be the first adoption: it gives the root inode 0, where find(), create_folders() and
  // restore() start.
  adopt(root_);
}

// The folder or file as found, durable as it is.
int PowerCutFileSystem::adopt(const Path& path) {
  // The number is taken before descending, so a folder's is lower than those of its children.
  const int inode = static_cast<int>(inodes_.size());
  inodes_.emplace_back();
  if (std::filesystem::is_directory(path)) {
    inodes_[inode].folder = true;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      const int child = adopt(entry.path());
      // Indexed afresh, not through a kept reference: the recursive call grows inodes_ and may
      // move its elements.
      inodes_[inode].names[entry.path().filename().string()] = child;
    }
    inodes_[inode].durableNames = inodes_[inode].names;
  } else if (Result<std::string> data = real_->read_file(path)) {
    inodes_[inode].data = inodes_[inode].durableData = *data;
  }
  return inode;
}

int PowerCutFileSystem::steps() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(log_.size());
}

std::vector<std::string> PowerCutFileSystem::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Decides what becomes of a call; the caller holds mutex_. The hook runs under that lock too, so a
// hook that called the disk would wait on itself. A lost power outranks the failing steps, and
// those outrank the stuck windows. Each branch that ends in kFail has set faultError_ first, which
// not_run() relies on.
PowerCutFileSystem::Step PowerCutFileSystem::step(std::string_view operation, const Path& path) {
  const int number = static_cast<int>(log_.size());
  // Whatever races the disk may still happen just before the machine dies.
  if (!powerOff_ && hook_) hook_(number);
  const Nth* aimed = faults_.powerOffAt ? &*faults_.powerOffAt : nullptr;
  // The counter stands last so that it grows only for steps matching both operation and path. With
  // n = 2 and "append", the first matching append leaves it at 1 and the second is the one that
  // finds the power gone.
  const bool aimed_here = aimed != nullptr && operation.starts_with(aimed->operation) &&
                          path.string().find(aimed->pathPart) != std::string::npos && ++aimedSeen_ == aimed->n;
  if (((faults_.powerOffFrom && number >= *faults_.powerOffFrom) || aimed_here) && !powerOff_) {
    // The step that trips this has not run yet, so its own effect is not among what is kept.
    if (faults_.killInstead) keep_everything();
    powerOff_ = true;
  }
  // Steps that will not run are logged as well. The log's length is the next step's number, so
  // numbering goes on through failures and after the power is gone.
  log_.push_back(std::string(operation) + " " + path.string());
  if (powerOff_) {
    faultError_ = EIO;
    return faults_.pretendWhenOff ? Step::kPretend : Step::kFail;
  }
  if (std::find(faults_.failing.begin(), faults_.failing.end(), number) != faults_.failing.end()) {
    faultError_ = faults_.error;
    return Step::kFail;
  }
  return stuck(operation, path, number) ? Step::kFail : Step::kRun;
}

// Meant for the same locked call that got `done` from step(); otherwise another thread's failure
// could have replaced faultError_.
Result<void> PowerCutFileSystem::not_run(Step done, const Path& path) const {
  return done == Step::kPretend ? Result<void>::ok() : path_failure(path, faultError_);
}

// A window with from 3 and until 5 fails steps 3 and 4; the first window that matches supplies the
// error. For rename, link and copy the operation text carries the source path, while pathPart is
// looked for in the target.
bool PowerCutFileSystem::stuck(std::string_view operation, const Path& path, int number) {
  for (const Stuck& window : faults_.stuck) {
    if (number >= window.from && number < window.until && operation.starts_with(window.operation) &&
        path.string().find(window.pathPart) != std::string::npos) {
      faultError_ = window.error;
      return true;
    }
  }
  return false;
}

// Splits a path into its names below the root: with root /tmp/x, /tmp/x/a/../b gives just "b". The
// root itself gives an empty list, which find() resolves to inode 0.
std::vector<std::string> PowerCutFileSystem::parts(const Path& path) const {
  const Path relative = path.lexically_normal().lexically_relative(root_);
  if (relative.empty() || *relative.begin() == "..") {
    throw std::logic_error("the power cut model covers only " + root_.string() + ", not " + path.string());
  }
  std::vector<std::string> found;
  for (const Path& part : relative) {
    if (part != "." && !part.empty()) found.push_back(part.string());
  }
  return found;
}

// Follows live names only. A file on the way has no names, so a path leading through it finds
// nothing.
std::optional<int> PowerCutFileSystem::find(const Path& path) const {
  int at = 0;
  for (const std::string& part : parts(path)) {
    const auto entry = inodes_[at].names.find(part);
    if (entry == inodes_[at].names.end()) return std::nullopt;
    at = entry->second;
  }
  return at;
}

// Only called once the real call succeeded, so the folder exists in the
// model as it does on disk.
std::pair<int, std::string> PowerCutFileSystem::parent(const Path& path) const {
  const std::optional<int> folder = find(path.lexically_normal().parent_path());
  if (!folder || !inodes_[*folder].folder) throw std::logic_error("the power cut model lost " + path.string());
  return {*folder, path.filename().string()};
}

// An existing name keeps its inode, and with it the durable data and any other links. A new name
// enters only the live names of its folder. The reference holds until inodes_ next grows.
PowerCutFileSystem::Inode& PowerCutFileSystem::file_at(const Path& path) {
  if (const std::optional<int> inode = find(path)) return inodes_[*inode];
  const auto [folder, name] = parent(path);
  // The size is read before the new inode is added, so it is that inode's index.
  inodes_[folder].names[name] = static_cast<int>(inodes_.size());
  return inodes_.emplace_back();
}

// Each missing part gets its own inode and a name in its parent that is not yet durable. For a new
// a/b, flushing the root secures "a", and only flushing "a" secures "b".
Result<void> PowerCutFileSystem::create_folders(const Path& folder) {
  std::lock_guard lock(mutex_);
  if (const Step done = step("create_folders", folder); done != Step::kRun) return not_run(done, folder);
  if (Result<void> done = real_->create_folders(folder); done.failed()) return done;
  int at = 0;
  for (const std::string& part : parts(folder)) {
    const auto entry = inodes_[at].names.find(part);
    if (entry != inodes_[at].names.end()) {
      at = entry->second;
      continue;
    }
    const int made = static_cast<int>(inodes_.size());
    inodes_.emplace_back().folder = true;
    inodes_[at].names[part] = made;
    at = made;
  }
  return Result<void>::ok();
}

Result<void> PowerCutFileSystem::write_file(const Path& file, std::string_view data, Flush flush) {
  std::lock_guard lock(mutex_);
  if (const Step done = step("write", file); done != Step::kRun) return not_run(done, file);
  if (Result<void> done = real_->write_file(file, data, Flush::kNo); done.failed()) return done;
  Inode& inode = file_at(file);
  inode.data = data;
  // Without a flush the earlier durable data stays: if "old" was flushed and "new" was not, a cut
  // brings back "old".
  if (flush == Flush::kYes) inode.durableData = inode.data;
  return Result<void>::ok();
}

Result<void> PowerCutFileSystem::append_file(const Path& file, std::string_view data, Flush flush) {
  std::lock_guard lock(mutex_);
  if (const Step done = step("append", file); done != Step::kRun) return not_run(done, file);
  if (Result<void> done = real_->append_file(file, data, Flush::kNo); done.failed()) return done;
  Inode& inode = file_at(file);
  inode.data += data;
  // A flush carries every byte written so far, earlier unflushed appends too.
  if (flush == Flush::kYes) inode.durableData = inode.data;
  return Result<void>::ok();
}

Result<void> PowerCutFileSystem::rename(const Path& from, const Path& to) {
  std::lock_guard lock(mutex_);
  if (const Step done = step("rename " + from.string(), to); done != Step::kRun) return not_run(done, to);
  if (Result<void> done = real_->rename(from, to); done.failed()) return done;
  const auto [from_folder, from_name] = parent(from);
  // Only live names change here. A file replaced at the target stays in the table, because the
  // target folder's durable names may still lead to it. If just the target's folder is flushed, a
  // move between folders comes back under both names.
  const int moved = inodes_[from_folder].names.at(from_name);
  inodes_[from_folder].names.erase(from_name);
  const auto [to_folder, to_name] = parent(to);
  inodes_[to_folder].names[to_name] = moved;
  return Result<void>::ok();
}

Result<void> PowerCutFileSystem::link(const Path& from, const Path& to) {
  std::lock_guard lock(mutex_);
  if (const Step done = step("link " + from.string(), to); done != Step::kRun) return not_run(done, to);
  if (Result<void> done = real_->link(from, to); done.failed()) return done;
  // Both names share one inode, so flushing the data through either secures it for both.
  const int linked = *find(from);
  const auto [folder, name] = parent(to);
  inodes_[folder].names[name] = linked;
  return Result<void>::ok();
}

// A new inode: its data is durable only once flushed.
Result<void> PowerCutFileSystem::copy_file(const Path& from, const Path& to) {
  std::lock_guard lock(mutex_);
  if (const Step done = step("copy " + from.string(), to); done != Step::kRun) {
    return not_run(done, to);
  }
  if (Result<void> copied = real_->copy_file(from, to); copied.failed()) return copied;
  // Read from the disk, not from the source's inode, so the model holds what the copy really left.
  // Going straight to real_ keeps this read from counting as a step.
  file_at(to).data = real_->read_large_file(to).value().value_or("");
  return Result<void>::ok();
}

Result<void> PowerCutFileSystem::remove(const Path& file) {
  std::lock_guard lock(mutex_);
  if (const Step done = step("remove", file); done != Step::kRun) return not_run(done, file);
  if (Result<void> done = real_->remove(file); done.failed()) return done;
  // The inode itself stays, since a durable name may still point at it; until the folder is
  // flushed, a cut brings the file back.
  if (find(file)) {
    const auto [folder, name] = parent(file);
    inodes_[folder].names.erase(name);
  }
  return Result<void>::ok();
}

// The three reads share the operation "read", so a fault aimed at it meets them all. They have no
// content to pretend with and fail even under pretendWhenOff.
Result<std::string> PowerCutFileSystem::read_file(const Path& file) {
  std::lock_guard lock(mutex_);
  if (step("read", file) != Step::kRun) return Result<std::string>::failure("Input/output error");
  return real_->read_file(file);
}

Result<std::string> PowerCutFileSystem::read_large_file(const Path& file) {
  std::lock_guard lock(mutex_);
  if (step("read", file) != Step::kRun) return Result<std::string>::failure("Input/output error");
  return real_->read_large_file(file);
}

Result<std::string> PowerCutFileSystem::read_range(const Path& file, std::uint64_t offset, std::size_t length) {
  std::lock_guard lock(mutex_);
  if (step("read", file) != Step::kRun) return Result<std::string>::failure("Input/output error");
  return real_->read_range(file, offset, length);
}

EntryKind PowerCutFileSystem::kind(const Path& path) {
  std::lock_guard lock(mutex_);
  // The return type has no room for an error, so kOther stands for one.
  if (step("kind", path) != Step::kRun) return EntryKind::kOther;
  return real_->kind(path);
}

Result<std::vector<std::string>> PowerCutFileSystem::list_folder(const Path& folder) {
  std::lock_guard lock(mutex_);
  if (step("list", folder) != Step::kRun) return Result<std::vector<std::string>>::failure("Input/output error");
  return real_->list_folder(folder);
}

// Secures the names in this one folder, not the data behind them or the names in sub-folders.
// Existence is judged by the model alone.
Result<void> PowerCutFileSystem::flush_folder(const Path& folder) {
  std::lock_guard lock(mutex_);
  if (const Step done = step("flush_folder", folder); done != Step::kRun) return not_run(done, folder);
  const std::optional<int> inode = find(folder);
  if (!inode || !inodes_[*inode].folder) return path_failure(folder, ENOENT);
  inodes_[*inode].durableNames = inodes_[*inode].names;
  return Result<void>::ok();
}

Result<void> PowerCutFileSystem::flush_file(const Path& file) {
  std::lock_guard lock(mutex_);
  if (const Step done = step("flush_file", file); done != Step::kRun) return not_run(done, file);
  const std::optional<int> inode = find(file);
  if (!inode || inodes_[*inode].folder) return path_failure(file, ENOENT);
  inodes_[*inode].durableData = inodes_[*inode].data;
  return Result<void>::ok();
}

void PowerCutFileSystem::cut() {
  std::lock_guard lock(mutex_);
  powerOff_ = true;
  // Tearing has to precede restore(), which writes out durableData. After kill() the tails are
  // durable already and nothing is torn.
  if (faults_.tornTailSeed) tear_appends(*faults_.tornTailSeed);
  for (const auto& entry : std::filesystem::directory_iterator(root_)) std::filesystem::remove_all(entry.path());
  restore(0, root_);
}

void PowerCutFileSystem::kill() {
  std::lock_guard lock(mutex_);
  keep_everything();
  powerOff_ = true;
}

void PowerCutFileSystem::keep_everything() {
  for (Inode& inode : inodes_) {
    inode.durableData = inode.data;
    inode.durableNames = inode.names;
  }
}

// An append cut short keeps some of its bytes: any prefix of what was
// appended since the last flush may have reached the disk.
void PowerCutFileSystem::tear_appends(unsigned seed) {
  // The standard fixes this generator's output, so the same seed and steps tear the same way
  // again.
  std::mt19937 random(seed);
  for (Inode& inode : inodes_) {
    // Only data that extends its durable part counts as an append; any other unflushed overwrite
    // falls back whole. A file never flushed qualifies, its durable part being empty.
    if (inode.folder || inode.data.size() <= inode.durableData.size() ||
        inode.data.compare(0, inode.durableData.size(), inode.durableData) != 0) {
      continue;
    }
    // With "ab" durable and "abcde" live, extra is 3 and the remainder runs from 0 to 3, so
    // anything from "ab" to "abcde" can survive.
    const std::size_t extra = inode.data.size() - inode.durableData.size();
    inode.durableData = inode.data.substr(0, inode.durableData.size() + random() % (extra + 1));
  }
}

// A file with two durable names comes back as two copies: nothing after a
// restart can tell them apart by their content.
void PowerCutFileSystem::restore(int folder, const Path& at) {
  // Reaches an inode only through durable names all the way down, so flushed data under an
  // unflushed name is not restored.
  for (const auto& [name, child] : inodes_[folder].durableNames) {
    const Inode& inode = inodes_[child];
    const Result<void> restored = inode.folder ? real_->create_folders(at / name)
                                               : real_->write_file(at / name, inode.durableData, Flush::kNo);
    if (restored.failed()) throw std::runtime_error("could not restore " + (at / name).string());
    if (inode.folder) restore(child, at / name);
  }
}

}  // namespace quorv

#include "store/flush_list.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorv {
namespace {

// Enough flushes in flight for the file system to group them; more only
// add threads that wait on the same commit.
constexpr std::size_t kFlushers = 8;
// Below this a single thread is as quick as starting more.
constexpr std::size_t kFlushesPerThread = 4;

struct FlushTask {
  std::filesystem::path path;
  bool folder = false;
};

Result<void> flush_one(FileSystem& fs, const FlushTask& task) {
  if (!task.folder) return fs.flush_file(task.path);
  // A folder that is surely gone (a removal's) has nothing to flush; one the
  // file system cannot even look at must not pass for flushed.
  if (fs.kind(task.path) == EntryKind::kNone) return Result<void>::ok();
  return fs.flush_folder(task.path);
}

}  // namespace

void FlushList::file(const std::filesystem::path& path) {
  files_.insert(path);
  folder(path.parent_path());
}

void FlushList::folder(const std::filesystem::path& path) {
  // Every folder from this one up to the root: any of them may have been
  // made for the file, and its name must reach the disk too.
  for (std::filesystem::path at = path; !at.empty(); at = at.parent_path()) {
    if (!folders_.insert(at).second) break;
    if (at == root_ || at == at.parent_path()) break;
  }
}

Result<void> FlushList::flush(FileSystem& fs) const {
  std::vector<FlushTask> tasks;
  tasks.reserve(files_.size() + folders_.size());
  for (const auto& file : files_) tasks.push_back({file, false});
  for (const auto& folder : folders_) tasks.push_back({folder, true});
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::optional<std::pair<std::size_t, std::string>> first_failure;
  auto work = [&] {
    for (std::size_t at = next++; at < tasks.size(); at = next++) {
      const Result<void> flushed = flush_one(fs, tasks[at]);
      if (flushed.is_ok()) continue;
      std::lock_guard guard(failure_mutex);
      if (!first_failure || at < first_failure->first) first_failure.emplace(at, flushed.reason());
    }
  };
  const std::size_t helpers = std::min(kFlushers, tasks.size() / kFlushesPerThread);
  std::vector<std::jthread> flushers;
  for (std::size_t i = 1; i < helpers; ++i) flushers.emplace_back(work);
  work();
  flushers.clear();  // joins
  if (first_failure) return Result<void>::failure(first_failure->second);
  return Result<void>::ok();
}

}  // namespace quorv

/*
 * Walks folder trees depth first, first to build a mirror out of hard links and later to replace
 * shared files with copies of their own. link_tree enters mirror, which picks mirror_folder or
 * mirror_file by the entry's type, and mirror_folder calls mirror again for each name.
 * unshare_tree and unshare_entries recurse in the same way over an existing tree. One TreeWalk
 * goes by reference through every level, so its tallies and callbacks span the whole walk, and the
 * first failure ends it.
 */
#include "base/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/atomic_file.h"

namespace quorv {
namespace {

using Path = std::filesystem::path;

// Reads errno, so it must come right after the call that failed, before anything else can change
// it.
Result<void> failure(const Path& path) {
  return Result<void>::failure(fmt::format("{}: {}", path.string(), std::strerror(errno)));
}

// The link cannot be made there at all, as opposed to a fault (a full disk,
// a missing permission) that copying would meet as well.
bool cannot_link_there(int error) {
  return error == EXDEV || error == EPERM || error == EMLINK || error == EOPNOTSUPP;
}

void count(CopyTally& tally, const struct stat& info) {
  ++tally.files;
  tally.bytes += static_cast<std::uint64_t>(info.st_size);
}

// The names are gathered and the folder closed before the caller acts on them, so temporaries made
// during the walk stay out of the list and a deep tree does not hold one open folder per level.
Result<std::vector<std::string>> names_in(const Path& folder, std::string_view skip_prefix) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return Result<std::vector<std::string>>::failure(failure(folder).reason());
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name.starts_with(skip_prefix)) continue;
    names.emplace_back(name);
  }
  if (errno != 0) return Result<std::vector<std::string>>::failure(failure(folder).reason());
  return Result<std::vector<std::string>>::found(std::move(names));
}

Result<void> after_file(const Path& to, TreeWalk& walk) {
  if (walk.afterFile && !walk.afterFile()) return Result<void>::failure(fmt::format("{}: cópia interrompida", to.string()));
  return Result<void>::ok();
}

Result<void> copy_file(const Path& from, const Path& to, const struct stat& info, TreeWalk& walk) {
  if (Result<void> copied = walk.fs.copy_file(from, to); copied.failed()) return copied;
  count(walk.copied, info);
  return Result<void>::ok();
}

// A symbolic link itself would be linked, not what it points to.
Result<void> mirror_file(const Path& from, const Path& to, const struct stat& info, bool behind_link,
                         TreeWalk& walk) {
  if (!behind_link) {
    const Result<void> linked = walk.fs.link(from, to);
    if (linked.is_ok()) {
      count(walk.mirrored, info);
      return linked;
    }
    if (!cannot_link_there(linked.error())) return linked;
    if (walk.onCopyInstead) walk.onCopyInstead(linked.reason());
    // Emptying the callback is what limits the report to one per walk; later fallbacks to copying
    // are silent.
    walk.onCopyInstead = nullptr;
  }
  // A copied file lands in both tallies: one of 10 bytes adds 1 file and 10 bytes to `copied`,
  // then the same to `mirrored`.
  if (Result<void> copied = copy_file(from, to, info, walk); copied.failed()) return copied;
  count(walk.mirrored, info);
  return Result<void>::ok();
}

Result<void> mirror(const Path& from, const Path& to, TreeWalk& walk);

Result<void> mirror_folder(const Path& from, const Path& to, mode_t mode, TreeWalk& walk) {
  // mkdir fails if `to` already exists, so a mirror never merges into an older folder. The owner's
  // bits let the walk write inside even when the source folder is read-only.
  if (::mkdir(to.c_str(), 0700) != 0) return failure(to);
  const Result<std::vector<std::string>> names = names_in(from, walk.skipPrefix);
  if (names.failed()) return Result<void>::failure(names.reason());
  for (const std::string& name : *names) {
    if (Result<void> mirrored = mirror(from / name, to / name, walk); mirrored.failed()) return mirrored;
  }
  // Opened to others only once it is whole.
  if (::chmod(to.c_str(), mode & 07777) != 0) return failure(to);
  return Result<void>::ok();
}

Result<void> mirror(const Path& from, const Path& to, TreeWalk& walk) {
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return failure(from);
  const bool behind_link = S_ISLNK(info.st_mode);
  // Replaces the link's own data with its target's, so the type, mode and size used below are the
  // target's. A dangling link fails here.
  if (behind_link && ::stat(from.c_str(), &info) != 0) return failure(from);
  if (S_ISDIR(info.st_mode)) return mirror_folder(from, to, info.st_mode, walk);
  if (!S_ISREG(info.st_mode)) return Result<void>::failure(fmt::format("{}: não é arquivo nem pasta", from.string()));
  if (Result<void> mirrored = mirror_file(from, to, info, behind_link, walk); mirrored.failed()) return mirrored;
  return after_file(to, walk);
}

// The temporary is renamed over the shared name, so the file is never
// missing or partial under its own name.
Result<void> unshare_file(const Path& file, const struct stat& info, TreeWalk& walk) {
  // Beside the file, so the rename stays within one folder. One name serves every file there, as
  // each rename uses it up before the next copy.
  const Path temporary = file.parent_path() / (std::string(kOwnPrefix) + "unshared");
  if (Result<void> copied = copy_file(file, temporary, info, walk); copied.failed()) return copied;
  if (Result<void> renamed = walk.fs.rename(temporary, file); renamed.failed()) return renamed;
  return after_file(file, walk);
}

Result<void> unshare_entries(const Path& folder, TreeWalk& walk) {
  const Result<std::vector<std::string>> names = names_in(folder, walk.skipPrefix);
  if (names.failed()) return Result<void>::failure(names.reason());
  for (const std::string& name : *names) {
    const Path path = folder / name;
    struct stat info {};
    // Looked up only when its turn comes, because earlier steps change link counts: when a file's
    // two names are both in this tree, replacing the first drops the count from 2 to 1 and the
    // second keeps the original data.
    if (::lstat(path.c_str(), &info) != 0) return failure(path);
    Result<void> done = Result<void>::ok();
    if (S_ISDIR(info.st_mode)) {
      done = unshare_tree(path, walk);
    } else if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
      done = unshare_file(path, info, walk);
    }
    if (done.failed()) return done;
  }
  return Result<void>::ok();
}

}  // namespace

Result<void> link_tree(const Path& from, const Path& to, TreeWalk& walk) { return mirror(from, to, walk); }

// A folder mirrored with a mode that keeps its owner from writing in it
// (npc/ laid out read-only) takes the temporaries all the same.
Result<void> unshare_tree(const Path& folder, TreeWalk& walk) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return failure(folder);
  const bool closed = (info.st_mode & S_IWUSR) == 0;
  if (closed && ::chmod(folder.c_str(), (info.st_mode | S_IWUSR) & 07777) != 0) return failure(folder);
  const Result<void> done = unshare_entries(folder, walk);
  // The mode goes back even after a failed walk, and then the walk's own error is the one
  // reported.
  if (closed && ::chmod(folder.c_str(), info.st_mode & 07777) != 0 && done.is_ok()) return failure(folder);
  return done;
}

Result<void> flush_file_system(const Path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure(path);
  const bool flushed = ::syncfs(fd) == 0;
  // Built before close, which could overwrite errno.
  const Result<void> result = flushed ? Result<void>::ok() : failure(path);
  ::close(fd);
  return result;
}

}  // namespace quorv

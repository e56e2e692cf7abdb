// Mirroring folder trees for backups: each folder made anew with its
// permission bits, each file given a second name for the same data (a hard
// link) where the file system allows, and later data of its own. Nothing is
// flushed (the caller flushes the whole copy once), and every failure names
// its path.
//
// A second name costs no copying, so a whole world is mirrored in a moment;
// it is a faithful copy only while nobody writes the file in place. The
// server never does (it replaces a file by renaming a new one over it,
// which leaves the old data with the other name), and unshare_tree ends the
// sharing before anything else may.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/file_system.h"
#include "base/result.h"

namespace quorv {

struct CopyTally {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// One walk's settings and what it has done so far.
struct TreeWalk {
  FileSystem& fs;
  // Entries whose name starts with it are left out.
  std::string_view skipPrefix;
  // Runs after each file; answering false stops the walk.
  std::function<bool()> afterFile;
  // Runs once, at the first file that could not be linked and is copied
  // instead, with "<path>: <why>".
  std::function<void(const std::string&)> onCopyInstead;
  CopyTally mirrored;  // every file the mirror holds
  CopyTally copied;    // the files whose data was copied
};

// Mirrors `from`, a file or a folder with everything below it, at `to`,
// where nothing may exist yet. Each file is linked, or copied where the file
// system cannot link it there (another file system, one without hard
// links). A symbolic link is mirrored as what it points to; a file behind
// one is copied. A failed walk may leave part of `to` behind.
Result<void> link_tree(const std::filesystem::path& from, const std::filesystem::path& to, TreeWalk& walk);

// Gives every file below `folder` that shares its data with another name
// data of its own: copied into a temporary beside it and renamed over it.
Result<void> unshare_tree(const std::filesystem::path& folder, TreeWalk& walk);

// Flushes everything written to the file system that holds the path.
Result<void> flush_file_system(const std::filesystem::path& path);

}  // namespace quorv

// Copying files and folder trees as they are, for backups: each file and
// folder keeps its permission bits, nothing is flushed (the caller flushes
// the whole copy once), and every failure names its path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorv {

struct CopyTally {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Copies `from`, a file or a folder with everything below it, to `to`,
// where nothing may exist yet. Entries whose name starts with `skip_prefix`
// are left out. `after_file` runs after each file; answering false stops
// the copy. A failure's reason reads "<path>: <why>"; a failed copy may
// leave part of `to` behind. A symbolic link is copied as what it points to.
Result<void> copy_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::string_view skip_prefix, CopyTally& tally, const std::function<bool()>& after_file);

// Flushes everything written to the file system that holds the path.
Result<void> flush_file_system(const std::filesystem::path& path);

}  // namespace quorv

// Where a backup under way makes its copy, kept in the working folder: the
// hidden folder beside DIR can be anywhere, and a backup killed with the
// server (kill -9, a power cut, a stop that could not wait for it) leaves it
// behind. The record is written before the folder is made and removed only
// once the folder is renamed to DIR or removed, so the next start (or the
// next backup) finds what is left and removes it.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/file_system.h"
#include "base/result.h"

namespace quorv {

// In the working folder: one line, the hidden folder's absolute path.
inline constexpr std::string_view kBackupRecord = ".quorv-running-backup";
// How every backup's hidden folder is named, beside DIR.
inline constexpr std::string_view kBackupFolderPrefix = ".quorv-backup-";

// Writes the record naming `folder` (absolute), flushed.
Result<void> record_backup_folder(FileSystem& fs, const std::filesystem::path& root,
                                  const std::filesystem::path& folder);

// Removes the record; what it named is gone or finished.
void clear_backup_record(FileSystem& fs, const std::filesystem::path& root);

// Removes the hidden folder, if anything is there, saying so in one console
// line naming it. False when it is there and could not be removed.
bool remove_leftover_backup_folder(const std::filesystem::path& folder);

// Removes the hidden folder the record names, if any, and then the record
// (kept when the folder could not be removed, for the next try). Only a
// name a backup gives its hidden folder is ever removed. Start-up, before
// the console opens; or a backup, when none other runs.
void remove_unfinished_backup(FileSystem& fs, const std::filesystem::path& root);

}  // namespace quorv

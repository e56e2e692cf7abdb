/*
 * Carries out one decided file change through the file system it brings along, which must be set,
 * and turns a failure into a logged warning and false.
 */
#include "store/file_change.h"

#include "base/activity_log.h"
#include "base/atomic_file.h"
#include "base/file_system.h"

namespace quorv {
namespace {

bool make_change(const FileChange& change) {
  FileSystem& fs = *change.fs;
  switch (change.kind) {
    case FileChange::Kind::kReplace:
      return write_file_atomic(fs, change.path, change.content);
    case FileChange::Kind::kCreate:
      return create_file_atomic(fs, change.path, change.content);
    // The removal lasts only once the folder that listed the file is flushed, so a failed flush
    // fails the whole change.
    case FileChange::Kind::kRemove:
      // Nothing to flush where the folder itself is missing.
      return fs.remove(change.path) && (fs.kind(change.path.parent_path()) != EntryKind::kFolder ||
                                        fs.flush_folder(change.path.parent_path()));
  }
  return false;
}

}  // namespace

bool apply_file_change(const FileChange& change) {
  if (make_change(change)) return true;
  warn("AVISO: falha ao gravar {}", change.path.string());
  return false;
}

}  // namespace quorv

// A change to one file other than an account's own (a name-index entry, an
// export, a seal, the shared values, the guild list, the shop, the status
// page). Requests decide it under the state lock; the journal writer makes
// it, flushed, in order with the saves around it, so a reply that depends on
// it waits for it like for a save and no disk work happens under the lock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace quorv {

class FileSystem;

struct FileChange {
  enum class Kind {
    kReplace,  // the whole file, replaced in one step
    kCreate,   // the file, only where nothing is yet (a name claimed)
    kRemove,   // the file gone
  };
  Kind kind = Kind::kReplace;
  std::filesystem::path path;
  std::string content;  // kReplace and kCreate
  // Private files for what holds players' data, shared ones for what other
  // programs read.
  std::shared_ptr<FileSystem> fs;

  // What a reader of the path sees once the change is made: the content, or
  // nothing after a removal.
  bool leaves_file() const { return kind != Kind::kRemove; }
};

// Makes the change durable. False, with an AVISO line saying which file,
// when it could not be made.
bool apply_file_change(const FileChange& change);

}  // namespace quorv

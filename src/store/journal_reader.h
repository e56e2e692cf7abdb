// What the save journal holds, read back: for start-up recovery, and for
// readers beside a running server, whose newest saves may be in the journal
// only until the next checkpoint writes them into the account files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "base/status.h"
#include "records/records.h"

namespace quorv {

class FileSystem;

struct JournalContents {
  std::map<std::string, Account> newest;  // by account name: its last whole record
  std::size_t records = 0;                // whole records read
  bool torn = false;                      // something followed them
};

// The journal below the root: empty contents when there is none, unreadable
// (with the reason) when one is there but cannot be read.
Loaded<JournalContents> read_journal(FileSystem& fs, const std::filesystem::path& root);

}  // namespace quorv

// What the journal holds, read back: for start-up recovery, for the journal
// tools, and for readers beside a running server, whose newest changes may
// be in the journal only until the next checkpoint writes them into files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "records/records.h"
#include "store/journal_format.h"

namespace quorv {

class FileSystem;

struct JournalContents {
  std::vector<JournalBatch> batches;      // every whole entry, in order
  std::map<std::string, Account> newest;  // by account name: its last save
  std::size_t records = 0;                // items in all
  std::size_t tornBytes = 0;              // a torn tail, dropped
  // New entries can be appended: a whole header of this version, no tear.
  bool appendable = false;
};

// The journal below the root: empty contents when there is none; failed
// (with the reason) when one is there but cannot be read, or is damaged
// with whole entries after the damage (the reason names the offset).
Result<JournalContents> read_journal(FileSystem& fs, const std::filesystem::path& root);

// The account a journal item holds.
Account account_of(const JournalItem& item);

}  // namespace quorv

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

struct JournalChanges {
  // The newest change of each key (change_key), in the order written, as
  // one batch: what replaying every entry in order leaves. A journal many
  // times the size of what it changes is held at the size of the changes.
  std::vector<JournalBatch> batches;
  std::size_t records = 0;    // items in all, older ones included
  std::size_t tornBytes = 0;  // a torn tail, dropped
  // New entries can be appended: a whole header of this version, no tear.
  bool appendable = false;
};

struct JournalContents : JournalChanges {
  std::map<std::string, Account> newest;  // by account name: its last save
};

// The journal below the root, read an entry at a time: empty contents when
// there is none; failed (with the reason) when one is there but cannot be
// read, is damaged (the reason names the offset), or is a newer build's.
Result<JournalChanges> read_journal_changes(FileSystem& fs, const std::filesystem::path& root);
// The same, with each account's newest save decoded.
Result<JournalContents> read_journal(FileSystem& fs, const std::filesystem::path& root);

// The account a journal item holds.
Account account_of(const JournalItem& item);

}  // namespace quorv

// Reading journal.bin a piece at a time, in file order, holding one bounded
// window of it and the entry being read: a journal of any size (one a long
// backup let grow) is never held whole. Every stretch of the file comes
// back as one piece with its true offset: the header, each whole entry,
// each damaged stretch, a torn tail. After damage the next whole entry is
// found by its framing and checksum, byte by byte, so a salvage keeps every
// whole entry wherever the damage lies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "store/journal_format.h"

namespace quorv {

class FileSystem;

struct JournalPiece {
  enum class Kind {
    kHeader,  // our header
    kNewer,   // a newer build's header: nothing after it is read
    kEntry,   // a whole entry: its batch
    kDamage,  // up to the next whole entry, or to the end
    kTorn,    // a last entry cut short
  };
  Kind kind = Kind::kEntry;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  JournalBatch batch;         // kEntry
  std::uint32_t version = 0;  // kNewer: the version its header says
  std::string damage;         // kDamage: what is wrong there
};

class JournalScanner {
 public:
  JournalScanner(FileSystem& fs, std::filesystem::path file) : fs_(fs), file_(std::move(file)) {}

  // The next piece; absent at the end (at once when there is no file);
  // failed, with the reason, when the file cannot be read.
  Result<JournalPiece> next();

 private:
  // The file's bytes [offset, offset + size), fewer where it ends; valid
  // until the next call.
  Result<std::string_view> bytes(std::uint64_t offset, std::size_t size);
  Result<JournalPiece> first_piece();
  // The whole entry at `at`, else nothing; failed when the file cannot be read.
  Result<JournalBatch> entry_at(std::uint64_t at, std::uint64_t& size);
  // From a failed entry at `at_` to the next whole entry, or to the end.
  Result<JournalPiece> skip_damage(std::string damage, bool runs_past_end);
  Result<bool> reaches(std::uint64_t end);

  FileSystem& fs_;
  const std::filesystem::path file_;
  bool started_ = false;
  bool done_ = false;
  EntryFormat format_ = EntryFormat::kBatch;
  std::uint64_t at_ = 0;  // where the next piece starts
  std::string window_;
  std::uint64_t windowAt_ = 0;
};

}  // namespace quorv

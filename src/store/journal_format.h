// The journal's file format. The journal, `journal.bin` in the working
// directory, is the one way a change becomes durable: a header, then one
// entry per batch the writer flushed.
//
//   header (16 bytes)
//   0       8       magic "QRVJRNL\n"
//   8       4       format version (2), unsigned, little-endian
//   12      4       zero
//
//   entry
//   0       4       payload length N, unsigned, little-endian
//   4       8       checksum: the first 8 bytes of BLAKE2b (libsodium's
//                   generic hash, 16-byte output) of the payload
//   12      N       payload: item count (4 bytes), then each item:
//                     kind (1), key length K (2), key (K),
//                     data length D (4), data (D)
//
// Kinds and what their key and data are:
//   1 account        key: the account name; data: the whole account in the
//                    layout of Account.bin (exactly 9364 bytes)
//   2 private file   key: the path below the working directory; data: the
//                    whole file (created 0600: index entries, exports, seals)
//   3 shared file    the same, for files other programs read (0666 before
//                    the umask: Config.txt, guilds.txt, Donate.txt, status)
//   4 removal        key: the path below the working directory; no data
//   5 import done    key: the import file's path below the working
//                    directory; data: the 16-byte BLAKE2b of its content,
//                    then the path it moves to ("" when it is removed)
//
// A batch is written whole with one append and one flush, so only the last
// entry can be cut short: an entry that runs past the end of the file, or
// fails its checksum with nothing readable after it, is a torn tail and is
// dropped. An entry that fails its checks while a whole entry follows it is
// damage, not a tear: start-up stops there rather than drop what follows.
//
// Journals of the previous format (no header; each entry one account
// image) are read as batches of one account each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv {

inline constexpr std::string_view kJournalFile = "journal.bin";
inline constexpr std::string_view kJournalMagic = "QRVJRNL\n";
inline constexpr std::uint32_t kJournalVersion = 2;
inline constexpr std::size_t kJournalFileHeader = 16;
inline constexpr std::size_t kJournalEntryHeader = 12;

struct JournalItem {
  enum class Kind : std::uint8_t {
    kAccount = 1,
    kPrivateFile = 2,
    kSharedFile = 3,
    kRemoval = 4,
    kImportDone = 5,
  };
  Kind kind = Kind::kAccount;
  std::string key;   // the account name, or a path below the working directory
  std::string data;

  bool operator==(const JournalItem&) const = default;
};

using JournalBatch = std::vector<JournalItem>;

// The file's first bytes.
std::string journal_file_header();
// One entry holding the items, in order.
std::string journal_entry(const std::vector<const JournalItem*>& items);
std::string journal_entry(const JournalBatch& batch);

struct JournalScan {
  std::vector<JournalBatch> batches;  // every whole entry's, in order
  std::size_t wholeBytes = 0;         // the bytes they take from the start
  std::size_t tornBytes = 0;          // a torn tail after them, dropped
  bool currentFormat = false;         // a whole header of this version
  // The offset of an entry that fails its checks with a whole entry after
  // it (or of a header that is not ours): nothing may be dropped silently.
  std::optional<std::size_t> damageAt;
  std::string damage;  // what is wrong there
  // Every whole entry after the damage, for salvage.
  std::vector<JournalBatch> afterDamage;
};

JournalScan scan_journal(std::string_view bytes);

// A path the server writes below its working directory: relative, and never
// climbing out of it.
bool is_path_below_root(std::string_view key);

// The 16-byte BLAKE2b the import-done item carries.
std::string content_digest(std::string_view content);

// The data of an import-done item, and back.
std::string import_done_data(std::string_view digest, std::string_view moved_to);
struct ImportDone {
  std::string digest;
  std::string movedTo;  // empty: removed
};
ImportDone parse_import_done(std::string_view data);

}  // namespace quorv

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
// entry can be cut short, and a write cut short never leaves the entry's
// whole length behind: an entry that runs past the end of the file with no
// whole entry after it is a torn tail, and is dropped. Everything else that
// fails its checks is damage (flipped bits), also as the last entry: an
// entry of whole length with a wrong checksum, one running past the end
// with whole entries after it (its length was hit), a header we do not
// know. Start-up stops at damage rather than drop anything; entries are
// found again after it by their framing and checksum.
//
// A header with our magic and a later version is a newer build's journal:
// read by nothing here, changed by nothing here.
//
// Journals of the previous format (no header; each entry one account
// image) are read as batches of one account each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <compare>
#include <string>
#include <string_view>
#include <utility>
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

// What a journal's first bytes say.
enum class JournalStart {
  kCurrent,   // our header: entries follow it
  kOld,       // no header, an entry of the previous format at once
  kNewer,     // our magic and a later version: a newer build's journal
  kDamaged,   // a header with bits flipped, or none we know
  kTornHeader,  // fewer than a header's bytes, all of ours: cut short while created
};
// `first` is the file's first kJournalFileHeader bytes (fewer when it is
// shorter); `version` receives the header's version number.
JournalStart classify_journal_start(std::string_view first, std::uint32_t& version);

// The entries' layouts: a batch, or the previous format's account image.
enum class EntryFormat { kBatch, kAccountImage };

struct EntryHeader {
  std::uint64_t length = 0;    // of the payload
  std::uint64_t checksum = 0;
};
// `header` holds kJournalEntryHeader bytes.
EntryHeader entry_header(std::string_view header);

// Hands out an entry's payload in order: the next `size` bytes, valid until
// the next call; false when the payload or the file has fewer.
using PayloadFields = std::function<bool(std::size_t size, std::string_view& out)>;

// The batch an entry's payload holds, when its structure is ours, every item
// sound and the checksum right. The payload is taken a field at a time and
// hashed as it goes, so it is never held whole beside the items made of it;
// the structure is checked first, which turns down nearly every offset of a
// damaged stretch after a few bytes.
std::optional<JournalBatch> decode_entry(const EntryHeader& header, EntryFormat format, const PayloadFields& take);

// Which changes replace one another: the saves of one account; the writes
// and removals of one file; the done marks of one import file.
enum class KeySpace { kAccount, kFile, kImport };
struct ChangeKey {
  KeySpace space;
  std::string name;
  friend auto operator<=>(const ChangeKey&, const ChangeKey&) = default;
};
ChangeKey change_key(const JournalItem& item);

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

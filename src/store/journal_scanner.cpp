/*
 * Walks the journal from front to back and cuts it into pieces, with one position marking where
 * the next piece starts. The first call judges the header and settles the entry format; later
 * calls try to decode an entry at the position and step over it. When that fails, the walk tries
 * each following byte until an entry decodes or the file ends. All content goes through one
 * sliding window, so a view into it must be used up before more bytes are asked for.
 */
#include "store/journal_scanner.h"

#include <algorithm>

#include "base/file_system.h"

namespace quorv {
namespace {

// Read at a time while looking for entries: a stretch of damage is walked
// byte by byte inside it. An entry larger than this is read whole.
constexpr std::size_t kWindow = std::size_t{1} << 20;

}  // namespace

Result<std::string_view> JournalScanner::bytes(std::uint64_t offset, std::size_t size) {
  if (offset >= windowAt_ && offset - windowAt_ + size <= window_.size()) {
    return Result<std::string_view>::found(std::string_view(window_).substr(offset - windowAt_, size));
  }
  // The window starts at the wanted offset, so a forward walk gets up to 1 MiB of lookahead from
  // one read. A field larger than that is read at its own size.
  Result<std::string> read = fs_.read_range(file_, offset, std::max(size, kWindow));
  if (read.failed()) return Result<std::string_view>::failure(read.reason());
  if (read.is_absent()) {
    // Absence means "no journal" only on the very first read; later it is a failure, or a vanished
    // file would pass for a clean end.
    if (!started_) return Result<std::string_view>::absent();
    return Result<std::string_view>::failure("o arquivo sumiu durante a leitura");
  }
  window_ = std::move(*read);
  windowAt_ = offset;
  return Result<std::string_view>::found(std::string_view(window_).substr(0, std::min(size, window_.size())));
}

Result<bool> JournalScanner::reaches(std::uint64_t end) {
  if (end > windowAt_ && end - windowAt_ <= window_.size()) return Result<bool>::found(true);
  // Reading the last byte alone tells whether the file is long enough: for an end of 128, byte 127
  // must exist.
  const Result<std::string> last = fs_.read_range(file_, end - 1, 1);
  if (last.failed()) return Result<bool>::failure(last.reason());
  return Result<bool>::found(last && last->size() == 1);
}

Result<JournalBatch> JournalScanner::entry_at(std::uint64_t at, std::uint64_t& size) {
  const Result<std::string_view> head = bytes(at, kJournalEntryHeader);
  if (!head) return head.failed() ? Result<JournalBatch>::failure(head.reason()) : Result<JournalBatch>::absent();
  if (head->size() < kJournalEntryHeader) return Result<JournalBatch>::absent();
  const EntryHeader header = entry_header(*head);
  std::uint64_t next = at + kJournalEntryHeader;
  std::string error;
  const auto take = [&](std::size_t count, std::string_view& out) {
    const Result<std::string_view> field = bytes(next, count);
    if (field.failed()) error = field.reason();
    if (!field) return false;
    out = *field;
    next += count;
    return out.size() == count;
  };
  std::optional<JournalBatch> batch = decode_entry(header, format_, take);
  // The decoder sees the same false for a failed read and for a short file. Checking the reason
  // first keeps a disk error from being taken for damage.
  if (!error.empty()) return Result<JournalBatch>::failure(error);
  if (!batch) return Result<JournalBatch>::absent();
  size = kJournalEntryHeader + header.length;
  return Result<JournalBatch>::found(std::move(*batch));
}

Result<JournalPiece> JournalScanner::skip_damage(std::string damage, bool runs_past_end) {
  JournalPiece piece{.kind = JournalPiece::Kind::kDamage, .offset = at_, .damage = std::move(damage)};
  for (std::uint64_t next = at_ + 1;; ++next) {
    const Result<std::string_view> head = bytes(next, kJournalEntryHeader);
    if (head.failed()) return Result<JournalPiece>::failure(head.reason());
    if (!head || head->size() < kJournalEntryHeader) {
      // Nothing whole to the end: a last entry cut short is a tear, any
      // other failure stays damage.
      if (runs_past_end) piece.kind = JournalPiece::Kind::kTorn;
      // The size runs to the end of the file. With the position at 100 in a 130-byte file, the
      // walk stops at 119, where 11 bytes are left: 119 + 11 - 100 = 30.
      piece.size = next + (head ? head->size() : 0) - at_;
      done_ = true;
      return Result<JournalPiece>::found(std::move(piece));
    }
    std::uint64_t size = 0;
    const Result<JournalBatch> entry = entry_at(next, size);
    if (entry.failed()) return Result<JournalPiece>::failure(entry.reason());
    if (entry) {
      piece.size = next - at_;
      // The entry found is not handed out here; the next call decodes it again from this position.
      at_ = next;
      return Result<JournalPiece>::found(std::move(piece));
    }
  }
}

Result<JournalPiece> JournalScanner::first_piece() {
  const Result<std::string_view> first = bytes(0, kJournalFileHeader);
  // Set only after the first read, which needs it unset to report a missing file as absent.
  started_ = true;
  if (!first || first->empty()) {
    done_ = true;
    return first.failed() ? Result<JournalPiece>::failure(first.reason()) : Result<JournalPiece>::absent();
  }
  JournalPiece piece{.kind = JournalPiece::Kind::kHeader, .size = kJournalFileHeader};
  switch (classify_journal_start(*first, piece.version)) {
    case JournalStart::kCurrent:
      at_ = kJournalFileHeader;
      return Result<JournalPiece>::found(std::move(piece));
    case JournalStart::kNewer:
      piece.kind = JournalPiece::Kind::kNewer;
      done_ = true;
      return Result<JournalPiece>::found(std::move(piece));
    case JournalStart::kTornHeader:
      piece.kind = JournalPiece::Kind::kTorn;
      piece.size = first->size();
      done_ = true;
      return Result<JournalPiece>::found(std::move(piece));
    case JournalStart::kOld:
      // There is no header to step over, so the position stays 0 and the first entry is the first
      // piece.
      format_ = EntryFormat::kAccountImage;
      return next();
    case JournalStart::kDamaged:
      break;
  }
  return skip_damage("cabeçalho danificado", false);
}

Result<JournalPiece> JournalScanner::next() {
  if (done_) return Result<JournalPiece>::absent();
  if (!started_) return first_piece();
  std::uint64_t size = 0;
  const Result<JournalBatch> entry = entry_at(at_, size);
  if (entry.failed()) return Result<JournalPiece>::failure(entry.reason());
  if (entry) {
    JournalPiece piece{.kind = JournalPiece::Kind::kEntry, .offset = at_, .size = size, .batch = std::move(*entry)};
    at_ += size;
    return Result<JournalPiece>::found(std::move(piece));
  }
  // A clean end and a bad entry both came back as absent, so the bytes at the position are looked
  // at again to tell them apart.
  const Result<std::string_view> head = bytes(at_, kJournalEntryHeader);
  if (head.failed()) return Result<JournalPiece>::failure(head.reason());
  if (!head || head->empty()) {
    done_ = true;
    return Result<JournalPiece>::absent();
  }
  bool fits = false;
  if (head->size() == kJournalEntryHeader) {
    // An entry at 16 with length 100 ends at 16 + 12 + 100 = 128. If the file reaches that far,
    // its failure is damage and cannot be a tear.
    const Result<bool> reached = reaches(at_ + kJournalEntryHeader + entry_header(*head).length);
    if (reached.failed()) return Result<JournalPiece>::failure(reached.reason());
    fits = *reached;
  }
  return skip_damage("registro danificado", !fits);
}

}  // namespace quorv

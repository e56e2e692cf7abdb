/*
 * Folds the journal's entries, handed over piece by piece by the scanner, into one batch with the
 * newest change of each key. Items are folded in file order and taken out once, after the scanner
 * reports the end. A damaged stretch or a newer build's header fails the read and discards what
 * was folded so far, while a torn tail is only measured. The account view is built on that result
 * by decoding the account items left in it.
 */
#include "store/journal_reader.h"

#include <fmt/format.h>

#include <optional>
#include <span>

#include "base/file_system.h"
#include "records/layout.h"
#include "store/journal_scanner.h"

namespace quorv {
namespace {

// The newest change of each key in the order written, with what it replaced
// dropped as it goes.
class NewestChanges {
 public:
  void add(JournalItem item) {
    // The key is taken before the item is moved from, and maps to the slot the item is about to
    // fill.
    const auto [where, added] = where_.try_emplace(change_key(item), items_.size());
    if (!added) {
      items_[where->second].reset();
      where->second = items_.size();
      ++dropped_;
    }
    items_.emplace_back(std::move(item));
    // Waiting until more than half the slots are empty keeps the moving cheap per add. Three saves
    // of one account make 3 slots with 2 empty; 2 > 1, so they shrink to 1.
    if (dropped_ > items_.size() / 2) compact();
  }

  JournalBatch take() {
    compact();
    JournalBatch batch;
    batch.reserve(items_.size());
    // Compacting has removed the empty slots, so each one can be dereferenced.
    for (std::optional<JournalItem>& item : items_) batch.push_back(std::move(*item));
    return batch;
  }

 private:
  void compact() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!items_[i]) continue;
      if (i != kept) {
        // The index must follow the item, or the next change of this key would empty the wrong
        // slot.
        where_[change_key(*items_[i])] = kept;
        items_[kept] = std::move(items_[i]);
      }
      ++kept;
    }
    items_.resize(kept);
    dropped_ = 0;
  }

  std::vector<std::optional<JournalItem>> items_;  // empty: replaced by a newer one
  std::map<ChangeKey, std::size_t> where_;
  std::size_t dropped_ = 0;
};

// Why start-up stops: damage, with everything before it whole, or a newer
// build's journal.
std::string refusal(const JournalPiece& piece) {
  if (piece.kind == JournalPiece::Kind::kNewer) {
    return fmt::format("diário de uma versão mais nova do formato ({}; esta lê a {}): use a versão que o gravou",
                       piece.version, kJournalVersion);
  }
  return fmt::format("{} no byte {} ({} bytes inteiros antes dele)", piece.damage, piece.offset, piece.offset);
}

}  // namespace

Account account_of(const JournalItem& item) {
  return decode_account_image(std::span(reinterpret_cast<const std::uint8_t*>(item.data.data()), item.data.size()));
}

Result<JournalChanges> read_journal_changes(FileSystem& fs, const std::filesystem::path& root) {
  JournalScanner scanner(fs, root / kJournalFile);
  JournalChanges changes;
  NewestChanges newest;
  bool header = false;
  for (;;) {
    Result<JournalPiece> piece = scanner.next();
    if (piece.failed()) return Result<JournalChanges>::failure(piece.reason());
    if (!piece) break;
    switch (piece->kind) {
      case JournalPiece::Kind::kHeader:
        header = true;
        break;
      case JournalPiece::Kind::kEntry:
        changes.records += piece->batch.size();
        for (JournalItem& item : piece->batch) newest.add(std::move(item));
        break;
      case JournalPiece::Kind::kTorn:
        changes.tornBytes = piece->size;
        break;
      case JournalPiece::Kind::kNewer:
      case JournalPiece::Kind::kDamage:
        return Result<JournalChanges>::failure(refusal(*piece));
    }
  }
  if (changes.records > 0) changes.batches.push_back(newest.take());
  // A journal of the previous format yields no header piece, so it is not appendable even when
  // whole.
  changes.appendable = header && changes.tornBytes == 0;
  return Result<JournalChanges>::found(std::move(changes));
}

Result<JournalContents> read_journal(FileSystem& fs, const std::filesystem::path& root) {
  Result<JournalChanges> changes = read_journal_changes(fs, root);
  if (changes.failed()) return Result<JournalContents>::failure(changes.reason());
  JournalContents contents;
  static_cast<JournalChanges&>(contents) = std::move(*changes);
  for (const JournalBatch& batch : contents.batches) {
    for (const JournalItem& item : batch) {
      if (item.kind == JournalItem::Kind::kAccount) contents.newest.insert_or_assign(item.key, account_of(item));
    }
  }
  return Result<JournalContents>::found(std::move(contents));
}

}  // namespace quorv

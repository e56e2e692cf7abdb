#include "store/journal_reader.h"

#include <fmt/format.h>

#include <span>

#include "base/file_system.h"
#include "records/layout.h"

namespace quorv {

Account account_of(const JournalItem& item) {
  return decode_account_image(std::span(reinterpret_cast<const std::uint8_t*>(item.data.data()), item.data.size()));
}

Loaded<JournalContents> read_journal(FileSystem& fs, const std::filesystem::path& root) {
  const Loaded<std::string> bytes = fs.read_large_file(root / kJournalFile);
  if (bytes.is_unreadable()) return Loaded<JournalContents>::unreadable(bytes.reason());
  if (bytes.is_absent()) return Loaded<JournalContents>::found({});
  JournalScan scan = scan_journal(*bytes);
  if (scan.damageAt) {
    return Loaded<JournalContents>::unreadable(fmt::format("{} no byte {} ({} bytes inteiros antes dele)", scan.damage,
                                                           *scan.damageAt, scan.wholeBytes));
  }
  JournalContents contents;
  contents.tornBytes = scan.tornBytes;
  contents.appendable = scan.currentFormat && scan.tornBytes == 0;
  contents.batches = std::move(scan.batches);
  for (const JournalBatch& batch : contents.batches) {
    contents.records += batch.size();
    for (const JournalItem& item : batch) {
      if (item.kind == JournalItem::Kind::kAccount) contents.newest.insert_or_assign(item.key, account_of(item));
    }
  }
  return Loaded<JournalContents>::found(std::move(contents));
}

}  // namespace quorv

#include "store/journal_reader.h"

#include <fmt/format.h>

#include <span>

#include "base/file_system.h"
#include "records/layout.h"

namespace quorv {

Account account_of(const JournalItem& item) {
  return decode_account_image(std::span(reinterpret_cast<const std::uint8_t*>(item.data.data()), item.data.size()));
}

Result<JournalContents> read_journal(FileSystem& fs, const std::filesystem::path& root) {
  const Result<std::string> bytes = fs.read_large_file(root / kJournalFile);
  if (bytes.failed()) return Result<JournalContents>::failure(bytes.reason());
  if (bytes.is_absent()) return Result<JournalContents>::found({});
  JournalScan scan = scan_journal(*bytes);
  if (scan.damageAt) {
    return Result<JournalContents>::failure(fmt::format("{} no byte {} ({} bytes inteiros antes dele)", scan.damage,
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
  return Result<JournalContents>::found(std::move(contents));
}

}  // namespace quorv

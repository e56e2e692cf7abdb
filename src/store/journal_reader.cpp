#include "store/journal_reader.h"

#include <span>

#include "base/file_system.h"
#include "records/layout.h"
#include "store/journal_format.h"

namespace quorv {

Loaded<JournalContents> read_journal(FileSystem& fs, const std::filesystem::path& root) {
  const Loaded<std::string> bytes = fs.read_file(root / kJournalFile);
  if (bytes.is_unreadable()) return Loaded<JournalContents>::unreadable(bytes.reason());
  const JournalScan scan = bytes ? scan_journal(*bytes) : JournalScan{};
  JournalContents contents{{}, scan.payloads.size(), scan.torn};
  for (const std::string& payload : scan.payloads) {
    const Account account =
        decode_account_image(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    contents.newest.insert_or_assign(account.username.text(), account);
  }
  return Loaded<JournalContents>::found(std::move(contents));
}

}  // namespace quorv

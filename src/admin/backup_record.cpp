/*
 * Keeps a one-line note of the folder a backup is filling, so that what an interrupted run left
 * can be deleted later. The path is read back trimmed and normalised, and is followed only if it
 * is absolute and its last part carries the backup prefix. The folder goes before the record, so a
 * failed removal can be tried again.
 */
#include "admin/backup_record.h"

#include <system_error>

#include <fmt/format.h>

#include "base/activity_log.h"
#include "base/atomic_file.h"
#include "base/text.h"

namespace quorv {
namespace {

namespace fs = std::filesystem;

// Anything else in the record (a hand edit, a damaged file) is left alone:
// the record only ever leads to a folder a backup made.
bool is_backup_folder_name(const fs::path& folder) {
  return folder.is_absolute() && folder.filename().string().starts_with(kBackupFolderPrefix);
}

}  // namespace

Result<void> record_backup_folder(FileSystem& fs, const fs::path& root, const fs::path& folder) {
  const fs::path record = root / kBackupRecord;
  return write_file_atomic(fs, record, folder.string() + "\n");
}

void clear_backup_record(FileSystem& fs, const fs::path& root) { static_cast<void>(fs.remove(root / kBackupRecord)); }

bool remove_leftover_backup_folder(const fs::path& folder) {
  std::error_code ec;
  // Looks at a symbolic link itself, so a dangling one still counts as there; remove_all then
  // deletes the link, not its target.
  if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found) return true;
  fs::remove_all(folder, ec);
  if (ec) {
    warn(WarningKind::kBackup, "AVISO: não foi possível remover a pasta {} de uma cópia de segurança interrompida: {}", folder.string(),
         ec.message());
    return false;
  }
  warn(WarningKind::kBackup, "AVISO: removida a pasta {} de uma cópia de segurança interrompida", folder.string());
  return true;
}

void remove_unfinished_backup(FileSystem& fs, const fs::path& root) {
  const Result<std::string> record = fs.read_file(root / kBackupRecord);
  if (record.is_absent()) return;
  if (record) {
    const fs::path folder = fs::path(std::string(trim(*record))).lexically_normal();
    // A path that fails the name test is left untouched, but its record is still cleared.
    if (is_backup_folder_name(folder) && !remove_leftover_backup_folder(folder)) return;
  }
  clear_backup_record(fs, root);
}

}  // namespace quorv

// Backups of the running world, asked for through the admin console
// ("backup DIR", quorvctl backup).
//
// The copy is the world as of one moment. Checkpoints pause (so no file the
// journal writer keeps changes on disk) only while every file of the world
// is given a second name in the copy (a hard link, which copies nothing)
// and, under the state lock for an instant, every change not yet in its
// file is taken from the writer. Checkpoints then resume: they replace a
// file by renaming a new one over it, so the copy's name keeps the old
// data. Each linked file is then given data of its own (copied and renamed
// over the link, so a later write in place could not reach the copy), and
// the changes taken are laid over the copy by the store's own code, so the
// copy starts without recovery. Where the copy's file system cannot link
// the world's files (another file system), they are copied instead while
// checkpoints wait, after a console line saying so.
//
// The copy is made in a hidden folder beside DIR and renamed to DIR only
// once it is whole, flushed and holds its marker file; a failed backup
// removes it, and never leaves anything named DIR. The working folder
// records the hidden folder while it exists (admin/backup_record.h). An
// orderly stop cancels a backup under way, which removes its hidden folder.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "admin/admin_protocol.h"
#include "admin/backup_gate.h"
#include "base/file_system.h"
#include "world/world.h"

namespace quorv {

inline constexpr std::string_view kBackupCommand = "backup";
// In the copy's top folder: what made it and when. A folder without it is
// not a finished backup.
inline constexpr std::string_view kBackupMarker = "quorvd-backup.txt";

// One progress line for the operator; false when the operator can no longer
// be told (the client has gone), which stops the backup.
using BackupProgress = std::function<bool(std::string_view line)>;

// True when the request line asks for a backup.
bool is_backup_request(std::string_view line);

// What a backup works with: the server's own, or a test's file system that
// slows or fails chosen steps and a gate of its own.
struct BackupMeans {
  FileSystem& fs = *private_file_system();
  BackupGate& gate = backup_gate();
};

// Runs "backup DIR [ARCHIVE]" (DIR an absolute path: a new folder, or an
// empty one; ARCHIVE, when a client packs the copy into one, names it in
// the audit line). Every backup asked for, made or refused, gets one audit
// line. Caller does not hold the state lock: the copy takes it only for an
// instant.
AdminReply take_backup(World& world, std::string_view line, const AdminCaller& caller,
                       const BackupProgress& progress, const BackupMeans& means = {});

// An orderly stop: no backup starts from now on, and the one under way
// stops at its next file and removes its hidden folder; waits up to `limit`
// for it (a line says so when it did not end, and the next start removes
// the folder). Caller does not hold the state lock, which the backup may
// be waiting for.
void stop_backups(std::chrono::steady_clock::duration limit);

}  // namespace quorv

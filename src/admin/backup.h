// Backups of the running world, asked for through the admin console
// ("backup DIR", quorvctl backup).
//
// The copy is the world as of one moment: checkpoints pause (so no file the
// journal writer keeps changes on disk) and, under the state lock for an
// instant, every change not yet in its file is taken from the writer. Then,
// while game servers go on saving into the journal, the files are copied
// and those changes are laid over the copy by the store's own code, so the
// copy starts without recovery. Checkpoints resume as soon as the live
// files are copied.
//
// The copy is made in a hidden folder beside DIR and renamed to DIR only
// once it is whole, flushed and holds its marker file; a failed backup
// removes it, and never leaves anything named DIR.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "admin/admin_protocol.h"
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

// Runs "backup DIR" (DIR an absolute path: a new folder, or an empty one).
// Caller does not hold the state lock: the copy takes it only for an instant.
AdminReply take_backup(World& world, std::string_view line, std::optional<unsigned> peer_uid,
                       const BackupProgress& progress);

}  // namespace quorv

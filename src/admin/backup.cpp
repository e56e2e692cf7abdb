#include "admin/backup.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <ctime>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "admin/backup_record.h"
#include "admin/store_check.h"
#include "base/activity_log.h"
#include "base/atomic_file.h"
#include "base/file_system.h"
#include "base/text.h"
#include "base/tree_copy.h"
#include "base/version.h"
#include "config/secret_files.h"
#include "store/journal_format.h"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What a restored server needs: the world and the configuration it starts
// with. Left out: the lock, the console socket, the log and the journal
// (its changes are laid into the files), the import folders (operators'
// input, not world), and the server's own temporaries.
constexpr std::array<std::string_view, 14> kWorldEntries = {
    "account", "char", "seal", "export", "npc", "www", "Config.txt", "guilds.txt", "Donate.txt",
    "serverip.txt", "serverlist.txt", "permitidos.txt", kCipherFileName, kMasterFileName};
constexpr auto kProgressEvery = std::chrono::seconds(2);

// Checkpoints wait while it lives, and resume however the copy ends.
class CheckpointPause {
 public:
  explicit CheckpointPause(Durability& durability) : durability_(durability) { durability_.pause_checkpoints(); }
  ~CheckpointPause() { durability_.resume_checkpoints(); }
  CheckpointPause(const CheckpointPause&) = delete;
  CheckpointPause& operator=(const CheckpointPause&) = delete;

 private:
  Durability& durability_;
};

std::optional<std::string> target_refusal(const fs::path& root, const fs::path& target) {
  if (!target.is_absolute()) return fmt::format("{}: a pasta precisa de um caminho absoluto", target.string());
  if (!target.has_filename()) return fmt::format("{}: pasta inválida", target.string());
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(target, ec);
  // Not there, or there but not to be seen (a folder the server's user may
  // not look into): the operator is told which.
  if (ec && status.type() != fs::file_type::not_found) {
    return fmt::format("{}: o usuário do servidor não consegue examinar o caminho ({})", target.string(), ec.message());
  }
  if (status.type() != fs::file_type::not_found) {
    if (status.type() != fs::file_type::directory) return fmt::format("{}: existe e não é uma pasta", target.string());
    if (!fs::is_empty(target, ec) || ec) return fmt::format("{}: a pasta não está vazia", target.string());
  }
  // A copy inside what it copies would copy itself.
  const fs::path where = fs::weakly_canonical(target, ec);
  const fs::path world = fs::canonical(root, ec);
  for (const std::string_view entry : kWorldEntries) {
    const fs::path inside = where.lexically_relative(world / entry);
    if (!inside.empty() && *inside.begin() != "..") {
      return fmt::format("{}: fica dentro de {}, que a cópia inclui", target.string(), entry);
    }
  }
  return std::nullopt;
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::string megabytes(std::uint64_t bytes) { return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6); }

// Files that cannot be linked are copied while checkpoints wait: the
// operator learns why the pause lasts.
void say_copying_instead(const std::string& reason) {
  warn(WarningKind::kBackup, "AVISO: cópia de segurança sem ligação física ({}); copiando com a gravação do diário nos arquivos parada",
       reason);
}

class BackupJob {
 public:
  BackupJob(World& world, fs::path target, const BackupProgress& progress, const BackupMeans& means)
      : world_(world),
        target_(std::move(target)),
        staging_(target_.parent_path() / (std::string(kBackupFolderPrefix) + target_.filename().string())),
        progress_(progress),
        means_(means),
        walk_{means.fs, kOwnPrefix, [this] { return tick(); }, say_copying_instead} {}

  const fs::path& staging() const { return staging_; }

  // A failure leaves no staging folder behind, nor a record of one.
  Result<void> run() {
    remove_unfinished_backup(means_.fs, world_.settings.root);
    if (!remove_leftover_backup_folder(staging_)) {
      return Result<void>::failure(fmt::format("{}: não foi possível remover", staging_.string()));
    }
    std::error_code ec;
    fs::create_directories(target_.parent_path(), ec);
    if (Result<void> noted = record_backup_folder(means_.fs, world_.settings.root, staging_); noted.failed()) {
      return noted;
    }
    Result<void> copied = make_copy();
    if (means_.gate.cancelled() && copied.failed()) copied = Result<void>::failure("o servidor está parando");
    if (copied.failed()) fs::remove_all(staging_, ec);
    if (copied.is_ok() || !ec) clear_backup_record(means_.fs, world_.settings.root);
    return copied;
  }

  std::string summary() const {
    return fmt::format("cópia de segurança completa em {}: {} contas, {} arquivos, {} bytes, {:.1f} s", target_.string(),
                       accounts_, tally().files, tally().bytes, seconds());
  }
  std::size_t accounts() const { return accounts_; }
  const CopyTally& tally() const { return walk_.mirrored; }
  double seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

 private:
  Result<void> make_copy() {
    Result<SaveWriter::Snapshot> snapshot = mirror_world();
    if (!snapshot) return Result<void>::failure(snapshot.reason());
    // The copy holds nothing the live world could still lose.
    world_.durability.wait_durable(snapshot->upTo);
    if (Result<void> unshared = unshare_tree(staging_, walk_); unshared.failed()) return unshared;
    if (Result<void> laid = lay_over(*snapshot); laid.failed()) return laid;
    if (means_.gate.cancelled()) return Result<void>::failure("o servidor está parando");
    accounts_ = list_stored_accounts(staging_).size();
    if (Result<void> marked = write_file_atomic(means_.fs, staging_ / kBackupMarker, marker()); marked.failed()) {
      return marked;
    }
    if (Result<void> flushed = flush_file_system(staging_); flushed.failed()) return flushed;
    if (Result<void> renamed = means_.fs.rename(staging_, target_); renamed.failed()) return renamed;
    return means_.fs.flush_folder(target_.parent_path());
  }

  // The changes not yet in their files, taken under the state lock, and the
  // world's files as they stand while checkpoints wait: together, the world
  // as of that instant. The pause lasts while the files are linked, not
  // copied.
  Result<SaveWriter::Snapshot> mirror_world() {
    using Mirrored = Result<SaveWriter::Snapshot>;
    if (::mkdir(staging_.c_str(), 0700) != 0) {
      return Mirrored::failure(fmt::format("{}: {}", staging_.string(), std::strerror(errno)));
    }
    CheckpointPause pause(world_.durability);
    bool held = false;
    SaveWriter::Snapshot snapshot;
    {
      MutexLock state(world_.lock);
      held = world_.durability.writer_status().held;
      snapshot = world_.store.pending_snapshot();
    }
    if (held) return Mirrored::failure("gravações retidas: o diário não chega ao disco (quorvctl status)");
    const fs::path& root = world_.settings.root;
    for (const std::string_view entry : kWorldEntries) {
      std::error_code ec;
      if (fs::symlink_status(root / entry, ec).type() == fs::file_type::not_found) continue;
      Result<void> linked = link_tree(root / entry, staging_ / entry, walk_);
      if (linked.failed()) return Mirrored::failure(linked.reason());
    }
    return Mirrored::found(std::move(snapshot));
  }

  // A progress line every few seconds while data is copied: a large world
  // shows it is moving, and a client that has gone is noticed. Linking
  // copies nothing, so it has nothing to tell. A stop ends the copy at the
  // next file.
  bool tick() {
    if (means_.gate.cancelled()) return false;
    const Clock::time_point now = Clock::now();
    if (walk_.copied.files == 0 || now - lastProgress_ < kProgressEvery) return true;
    lastProgress_ = now;
    return progress_(fmt::format("copiando: {} arquivos, {}", walk_.copied.files, megabytes(walk_.copied.bytes)));
  }

  // The changes not yet in their files, laid over the copy the way start-up
  // replays a journal: through the store's own writing code.
  Result<void> lay_over(const SaveWriter::Snapshot& snapshot) {
    std::vector<const JournalItem*> items;
    for (const auto& change : snapshot.changes) {
      // Import files are not part of the copy.
      if (change->item.kind != JournalItem::Kind::kImportDone) items.push_back(&change->item);
    }
    if (items.empty()) return Result<void>::ok();
    if (items.size() > 1000) (void)progress_(fmt::format("gravando {} alterações do diário na cópia", items.size()));
    const fs::path journal = staging_ / kJournalFile;
    const std::string content = journal_file_header() + journal_entry(items);
    if (Result<void> written = means_.fs.write_file(journal, content, Flush::kNo); written.failed()) return written;
    AccountStore copy(staging_);
    const Result<Recovery> recovered = copy.open();
    if (!recovered) return Result<void>::failure(fmt::format("{}: {}", journal.string(), recovered.reason()));
    const WriterStatus status = copy.writer_status();
    copy.close();
    if (recovered->stillOwed > 0) {
      return Result<void>::failure(status.stuck.empty() ? std::string("alterações do diário sem gravar na cópia")
                                                        : status.stuck.front());
    }
    return means_.fs.remove(journal);
  }

  std::string marker() const {
    std::error_code ec;
    return fmt::format("quorvd {}\nhora: {}\norigem: {}\ncontas: {}\narquivos: {}\nbytes: {}\n", kVersion, utc_now(),
                       fs::absolute(world_.settings.root, ec).lexically_normal().string(), accounts_, tally().files,
                       tally().bytes);
  }

  World& world_;
  fs::path target_;
  fs::path staging_;
  const BackupProgress& progress_;
  const BackupMeans& means_;
  Clock::time_point started_ = Clock::now();
  Clock::time_point lastProgress_ = Clock::now();
  TreeWalk walk_;
  std::size_t accounts_ = 0;
};

constexpr std::string_view kFailed = "cópia de segurança falhou: ";

// What the operator asked for: "backup DIR", or "backup DIR ARCHIVE" when a
// client packs the copy into an archive of its own (quorvctl backup
// --archive): DIR is then only where the copy waits for it.
struct BackupRequest {
  std::vector<std::string_view> words;
  // The audit line's field naming where the backup goes.
  std::string destination() const {
    if (words.size() == 3) return fmt::format("arquivo={}", words[2]);
    return fmt::format("pasta={}", words.size() == 2 ? words[1] : "-");
  }
};

// One line per backup asked for, made or refused.
void audit(const BackupRequest& request, const AdminCaller& caller, const AdminReply& reply, std::string_view made) {
  std::string outcome;
  if (reply.ok) {
    outcome = fmt::format("feito {}", made);
  } else if (is_retry_later(reply)) {
    outcome = fmt::format("tente mais tarde motivo={}", std::string_view(reply.message).substr(kRetryLaterPrefix.size()));
  } else {
    std::string_view why = reply.message;
    if (why.starts_with(kFailed)) why.remove_prefix(kFailed.size());
    outcome = fmt::format("recusado motivo={}", why);
  }
  const std::string line = fmt::format("console operação=\"backup\" {} {} resultado={}", request.destination(),
                                       caller.audit_fields(), outcome);
  if (reply.ok) {
    log_line(line);
  } else {
    log_warning(WarningKind::kBackup, line);
  }
}

// The backup's reply; `made` gets the figures of a finished copy.
AdminReply run_backup(World& world, const BackupRequest& request, const BackupProgress& progress,
                      const BackupMeans& means, std::string& made) {
  if (request.words.size() != 2 && request.words.size() != 3) return admin_error("uso: backup PASTA [ARQUIVO]");
  const fs::path target = fs::path(std::string(request.words[1])).lexically_normal();
  if (const auto refusal = target_refusal(world.settings.root, target)) return admin_error(*refusal);
  BackupJob job(world, target, progress, means);
  if (const auto refused = means.gate.enter(job.staging())) return admin_retry_later(*refused);
  struct Leave {
    BackupGate& gate;
    ~Leave() { gate.leave(); }
  } leave{means.gate};
  if (const Result<void> copied = job.run(); copied.failed()) return admin_error(std::string(kFailed) + copied.reason());
  made = fmt::format("contas={} arquivos={} bytes={} segundos={:.1f}", job.accounts(), job.tally().files,
                     job.tally().bytes, job.seconds());
  return admin_ok(job.summary());
}

}  // namespace

bool is_backup_request(std::string_view line) {
  const std::vector<std::string_view> words = split_whitespace(line);
  return !words.empty() && words[0] == kBackupCommand;
}

AdminReply take_backup(World& world, std::string_view line, const AdminCaller& caller, const BackupProgress& progress,
                       const BackupMeans& means) {
  if (!is_valid_utf8(line) || line.find('\0') != std::string_view::npos) return admin_error("linha inválida");
  const BackupRequest request{split_whitespace(line)};
  std::string made;
  const AdminReply reply = run_backup(world, request, progress, means, made);
  audit(request, caller, reply, made);
  return reply;
}

void stop_backups(std::chrono::steady_clock::duration limit) {
  if (const auto running = backup_gate().stop(limit)) {
    warn(WarningKind::kBackup, "AVISO: a cópia de segurança em {} não terminou a tempo da parada; a pasta será removida na próxima partida",
         running->string());
  }
}

}  // namespace quorv

#include "admin/backup.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <ctime>
#include <system_error>
#include <vector>

#include <fmt/format.h>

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

std::atomic<bool> backupRunning = false;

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

class BackupJob {
 public:
  BackupJob(World& world, fs::path target, const BackupProgress& progress)
      : world_(world),
        target_(std::move(target)),
        staging_(target_.parent_path() / fmt::format("{}backup-{}", kOwnPrefix, target_.filename().string())),
        progress_(progress) {}

  // A failure leaves no staging folder behind.
  Result<void> run() {
    std::error_code ec;
    fs::remove_all(staging_, ec);  // what a backup that was killed left
    fs::create_directories(target_.parent_path(), ec);
    Result<void> copied = make_copy();
    if (copied.failed()) fs::remove_all(staging_, ec);
    return copied;
  }

  std::string summary() const {
    return fmt::format("cópia de segurança completa em {}: {} contas, {} arquivos, {} bytes, {:.1f} s", target_.string(),
                       accounts_, tally_.files, tally_.bytes, seconds());
  }
  std::size_t accounts() const { return accounts_; }
  const CopyTally& tally() const { return tally_; }
  double seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

 private:
  Result<void> make_copy() {
    SaveWriter::Snapshot snapshot;
    {
      CheckpointPause pause(world_.durability);
      bool held = false;
      {
        MutexLock state(world_.lock);
        held = world_.durability.writer_status().held;
        snapshot = world_.store.pending_snapshot();
      }
      if (held) return Result<void>::failure("gravações retidas: o diário não chega ao disco (quorvctl status)");
      // The copy holds nothing the live world could still lose.
      world_.durability.wait_durable(snapshot.upTo);
      if (Result<void> copied = copy_live_files(); copied.failed()) return copied;
    }
    if (Result<void> laid = lay_over(snapshot); laid.failed()) return laid;
    accounts_ = list_stored_accounts(staging_).size();
    if (!write_file_atomic(*private_file_system(), staging_ / kBackupMarker, marker())) {
      return Result<void>::failure(fmt::format("{}: não foi possível gravar", (staging_ / kBackupMarker).string()));
    }
    if (Result<void> flushed = flush_file_system(staging_); flushed.failed()) return flushed;
    std::error_code ec;
    fs::rename(staging_, target_, ec);
    if (ec) return Result<void>::failure(fmt::format("{}: {}", target_.string(), ec.message()));
    if (!private_file_system()->flush_folder(target_.parent_path())) {
      return Result<void>::failure(fmt::format("{}: {}", target_.parent_path().string(), "falha ao descarregar"));
    }
    return Result<void>::ok();
  }

  Result<void> copy_live_files() {
    if (::mkdir(staging_.c_str(), 0700) != 0) {
      return Result<void>::failure(fmt::format("{}: {}", staging_.string(), std::strerror(errno)));
    }
    const fs::path& root = world_.settings.root;
    for (const std::string_view entry : kWorldEntries) {
      std::error_code ec;
      if (fs::symlink_status(root / entry, ec).type() == fs::file_type::not_found) continue;
      Result<void> copied = copy_tree(root / entry, staging_ / entry, kOwnPrefix, tally_, [this] { return tick(); });
      if (copied.failed()) return copied;
    }
    return Result<void>::ok();
  }

  // A progress line every few seconds: a large world shows it is moving,
  // and a client that has gone is noticed.
  bool tick() {
    const Clock::time_point now = Clock::now();
    if (now - lastProgress_ < kProgressEvery) return true;
    lastProgress_ = now;
    return progress_(fmt::format("copiando: {} arquivos, {}", tally_.files, megabytes(tally_.bytes)));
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
    if (!private_file_system()->write_file(journal, journal_file_header() + journal_entry(items), Flush::kNo)) {
      return Result<void>::failure(fmt::format("{}: {}", journal.string(), std::strerror(errno)));
    }
    AccountStore copy(staging_);
    const Result<Recovery> recovered = copy.open();
    if (!recovered) return Result<void>::failure(fmt::format("{}: {}", journal.string(), recovered.reason()));
    const WriterStatus status = copy.writer_status();
    copy.close();
    if (recovered->stillOwed > 0) {
      return Result<void>::failure(status.stuck.empty() ? std::string("alterações do diário sem gravar na cópia")
                                                        : status.stuck.front());
    }
    std::error_code ec;
    fs::remove(journal, ec);
    if (ec) return Result<void>::failure(fmt::format("{}: {}", journal.string(), ec.message()));
    return Result<void>::ok();
  }

  std::string marker() const {
    std::error_code ec;
    return fmt::format("quorvd {}\nhora: {}\norigem: {}\ncontas: {}\narquivos: {}\nbytes: {}\n", kVersion, utc_now(),
                       fs::absolute(world_.settings.root, ec).lexically_normal().string(), accounts_, tally_.files,
                       tally_.bytes);
  }

  World& world_;
  fs::path target_;
  fs::path staging_;
  const BackupProgress& progress_;
  Clock::time_point started_ = Clock::now();
  Clock::time_point lastProgress_ = Clock::now();
  CopyTally tally_;
  std::size_t accounts_ = 0;
};

void audit(const fs::path& target, std::optional<unsigned> peer_uid, bool done, const std::string& outcome) {
  log_line(done ? LogLevel::kInfo : LogLevel::kWarn,
           fmt::format("console operação=\"backup\" pasta={} uid={} resultado={}", target.string(),
                       peer_uid ? fmt::format("{}", *peer_uid) : std::string("?"), outcome));
}

}  // namespace

bool is_backup_request(std::string_view line) {
  const std::vector<std::string_view> words = split_whitespace(line);
  return !words.empty() && words[0] == kBackupCommand;
}

AdminReply take_backup(World& world, std::string_view line, std::optional<unsigned> peer_uid,
                       const BackupProgress& progress) {
  if (!is_valid_utf8(line) || line.find('\0') != std::string_view::npos) return admin_error("linha inválida");
  const std::vector<std::string_view> words = split_whitespace(line);
  if (words.size() != 2) return admin_error("uso: backup PASTA");
  const fs::path target = fs::path(std::string(words[1])).lexically_normal();
  if (const auto refusal = target_refusal(world.settings.root, target)) return admin_error(*refusal);
  // One at a time: two copies would only slow each other down.
  if (backupRunning.exchange(true)) return admin_retry_later("outra cópia de segurança em andamento");
  struct Done {
    ~Done() { backupRunning = false; }
  } done;
  BackupJob job(world, target, progress);
  if (const Result<void> made = job.run(); made.failed()) {
    audit(target, peer_uid, false, "recusado motivo=" + made.reason());
    return admin_error("cópia de segurança falhou: " + made.reason());
  }
  audit(target, peer_uid, true,
        fmt::format("feito contas={} arquivos={} bytes={} segundos={:.1f}", job.accounts(), job.tally().files,
                    job.tally().bytes, job.seconds()));
  return admin_ok(job.summary());
}

}  // namespace quorv

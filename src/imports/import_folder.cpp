#include "imports/import_folder.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "base/activity_log.h"
#include "base/metrics.h"
#include "base/text.h"
#include "base/text_file.h"
#include "imports/import_files.h"

namespace quorv {
namespace {

constexpr std::string_view kUnreadable = "ilegível ou não é UTF-8";
constexpr std::string_view kEmptyFile = "arquivo vazio";

using WaitingFiles = std::map<std::filesystem::path, World::WaitingImport>;

// What became of one file, and for a file that stays, whether the wait can
// end by itself (the player goes offline, the disk recovers) or only when
// the operator fixes or removes the file.
struct FileOutcome {
  Fate fate;
  bool passes = false;
  std::string reason;
  std::string warning;
};

std::string_view fate_text(Fate fate) {
  switch (fate) {
    case Fate::kStays:
      return "aguarda";
    case Fate::kRemove:
      return "feito";
    case Fate::kToErr:
      return "movido para err";
  }
  return "";
}

// One line per file handled, and one when a file starts to wait: the
// operator's record of every change the folders made or refused.
void log_outcome(std::string_view folder, const std::filesystem::path& file, std::string_view account,
                 const FileOutcome& outcome) {
  metrics().imports.add({folder, fate_text(outcome.fate)});
  if (!outcome.warning.empty()) warn(WarningKind::kImport, "AVISO: {}: {}", folder, outcome.warning);
  std::string line = fmt::format("importação pasta={} arquivo={}", folder, file.filename().string());
  if (!account.empty()) line += fmt::format(" conta={}", account);
  line += fmt::format(" resultado={}", fate_text(outcome.fate));
  if (outcome.fate == Fate::kStays) line += outcome.passes ? " espera=temporária" : " espera=permanente";
  if (!outcome.reason.empty()) line += fmt::format(" motivo={}", outcome.reason);
  if (outcome.fate == Fate::kRemove) {
    log_line(line);
  } else {
    log_warning(WarningKind::kImport, line);
  }
}

// When the file was last written: a look at its metadata only, which the
// file-system seam leaves to the system.
std::filesystem::file_time_type written_at(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::last_write_time(file, ec);
}

// Why the file waited after the last run; empty when it did not, or when it
// has been written anew since.
std::string waited_for(const WaitingFiles& waiting, const ImportFile& file) {
  const auto found = waiting.find(file.path);
  if (found == waiting.end() || found->second.written != file.written) return {};
  return found->second.reason;
}

// Files of this folder that left by other hands are forgotten, so the
// memory never outgrows what is in the folders. Runs under the state lock on
// every run, so a folder of thousands of files is looked up, not walked.
void forget_gone(WaitingFiles& waiting, const FolderFiles& read) {
  const auto in_folder = [&](const auto& entry) { return entry.first.parent_path() == read.folder; };
  if (std::none_of(waiting.begin(), waiting.end(), in_folder)) return;
  std::set<std::filesystem::path> listed;
  for (const ImportFile& file : read.files) listed.insert(file.path);
  std::erase_if(waiting, [&](const auto& entry) { return in_folder(entry) && !listed.contains(entry.first); });
}

FileOutcome fate_of(const ImportFolder& folder, OperationResult result) {
  switch (result.verdict) {
    case Verdict::kDone:
      return {Fate::kRemove, false, std::move(result.reason), std::move(result.warning)};
    case Verdict::kNotUnderstood:
      return {Fate::kStays, false, std::move(result.reason), std::move(result.warning)};
    case Verdict::kRefused:
      return {folder.ifRefused, false, std::move(result.reason), std::move(result.warning)};
    case Verdict::kRetryLater:
      break;
  }
  const Fate fate = result.storeFailed ? folder.ifStoreFailed : Fate::kStays;
  return {fate, true, std::move(result.reason), std::move(result.warning)};
}

FileOutcome apply_folder(OperationContext& op, const ImportFolder& folder, const std::optional<std::string>& text) REQUIRES(op.world.lock) {
  if (!text) return {Fate::kStays, false, std::string(kUnreadable)};
  if (text->empty()) return {folder.ifEmpty, false, std::string(kEmptyFile)};
  return fate_of(folder, folder.apply(op, split_whitespace(first_line(*text))));
}

// A file whose change an earlier run made: it only has to leave.
HandledImport leave_again(const ImportFolder& folder, const std::filesystem::path& file,
                          const AccountStore::AppliedImport& applied) {
  return {folder.name, file, applied.movedTo ? Fate::kToErr : Fate::kRemove, applied.number, true, {}, {}, {}, {}};
}

void log_settled(const HandledImport& done) {
  log_outcome(done.folder, done.file, done.account, {done.fate, false, done.reason, done.warning});
  if (done.fate == Fate::kRemove && !done.changes.empty()) {
    log_warn(WarningKind::kImport, "importação pasta={} arquivo={} conta={} gravado como a regra da pasta manda: {}", done.folder,
             done.file.filename().string(), done.account, fmt::join(done.changes, "; "));
  }
}

}  // namespace

FolderFiles read_import_folder(FileSystem& fs, const std::filesystem::path& root, const ImportFolder& folder) {
  FolderFiles read{root / folder.name, {}};
  for (std::filesystem::path& file : list_import_files(fs, read.folder)) {
    // Taken before the read, so a file rewritten meanwhile counts as new at
    // the next run.
    const std::filesystem::file_time_type written = written_at(file);
    std::optional<std::string> text = read_import_text(fs, file);
    read.files.push_back({std::move(file), written, std::move(text)});
  }
  return read;
}

std::vector<HandledImport> process_folder(ImportContext& ctx, const ImportFolder& folder, const FolderFiles& read) {
  std::vector<HandledImport> handled;
  WaitingFiles& waiting = ctx.world.waitingImports;
  forget_gone(waiting, read);
  for (const ImportFile& file : read.files) {
    if (const auto applied = file.text ? ctx.world.store.unsettled_import(file.path, *file.text) : std::nullopt) {
      handled.push_back(leave_again(folder, file.path, *applied));
      continue;
    }
    const std::string waited = waited_for(waiting, file);
    OperationContext op{ctx.world, ctx.now, OperatorRule::kFolder, waited == kWaitsForLogout};
    op.world.lock.assert_held();
    FileOutcome outcome = apply_folder(op, folder, file.text);
    if (outcome.fate == Fate::kStays) {
      if (waited != outcome.reason) log_outcome(folder.name, file.path, op.account, outcome);
      waiting[file.path] = {outcome.reason, file.written};
    } else {
      // Journaled with the change it made, so a restart after a crash
      // settles the file instead of applying it again.
      const std::uint64_t number = ctx.world.store.note_import_done(
          file.path, file.text.value_or(std::string()),
          outcome.fate == Fate::kToErr ? std::optional(err_path(file.path)) : std::nullopt);
      waiting.erase(file.path);
      handled.push_back({folder.name, file.path, outcome.fate, number, false, std::move(op.account),
                         std::move(outcome.reason), std::move(outcome.warning), std::move(op.changes)});
    }
  }
  return handled;
}

void settle_imports(Durability& durability, const std::vector<HandledImport>& handled) {
  FileSystem& fs = durability.file_system();
  for (const HandledImport& done : handled) {
    if (!done.again) log_settled(done);
    const Result<void> left = done.fate == Fate::kRemove ? remove_import_file(fs, done.file) : move_to_err(fs, done.file);
    if (left.is_ok()) {
      durability.import_settled(done.file, done.number);
    } else {
      durability.import_unsettled(done.file, left.reason());
    }
  }
}

}  // namespace quorv

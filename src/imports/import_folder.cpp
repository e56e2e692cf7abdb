#include "imports/import_folder.h"

#include <algorithm>

#include "base/activity_log.h"
#include "base/metrics.h"
#include "base/text_file.h"
#include "imports/import_files.h"

namespace quorv {
namespace {

constexpr std::string_view kUnreadable = "ilegível ou não é UTF-8";
constexpr std::string_view kEmptyFile = "arquivo vazio";

using WaitingFiles = std::map<std::filesystem::path, ServerState::WaitingImport>;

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

void log_outcome(std::string_view folder, const std::filesystem::path& file, Fate fate, std::string_view reason) {
  metrics().imports.add({folder, fate_text(fate)});
  log_line(fate == Fate::kRemove ? LogLevel::kInfo : LogLevel::kWarn,
           fmt::format("importação pasta={} arquivo={} resultado={}{}{}", folder, file.filename().string(),
                       fate_text(fate), reason.empty() ? "" : " motivo=", reason));
}

std::filesystem::file_time_type written_at(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::last_write_time(file, ec);
}

// Why the file waited after the last pass; empty when it did not, or when it
// has been written anew since.
std::string waited_for(const WaitingFiles& waiting, const std::filesystem::path& file,
                       std::filesystem::file_time_type written) {
  const auto found = waiting.find(file);
  if (found == waiting.end() || found->second.written != written) return {};
  return found->second.reason;
}

// A file that waits is reported when it starts to wait and when its reason
// changes, not on every pass that sees it.
void note_waiting(WaitingFiles& waiting, const ImportFolder& folder, const std::filesystem::path& file,
                  std::filesystem::file_time_type written, std::string_view waited, const Outcome& outcome) {
  waiting[file] = {std::string(outcome.reason), written};
  if (waited != outcome.reason) log_outcome(folder.name, file, outcome.fate, outcome.reason);
}

// Files of this folder that left by other hands are forgotten, so the
// memory never outgrows what is in the folders.
void forget_gone(WaitingFiles& waiting, const std::filesystem::path& folder,
                 const std::vector<std::filesystem::path>& files) {
  std::erase_if(waiting, [&](const auto& entry) {
    return entry.first.parent_path() == folder && std::find(files.begin(), files.end(), entry.first) == files.end();
  });
}

Outcome apply_rule(ImportContext& ctx, const ImportFolder& folder, const std::optional<std::string>& text) {
  if (!text) return {Fate::kStays, kUnreadable};
  if (text->empty()) return {folder.ifEmpty, kEmptyFile};
  return folder.apply(ctx, split_whitespace(first_line(*text)));
}

}  // namespace

std::vector<HandledImport> process_folder(ImportContext& ctx, const ImportFolder& folder) {
  std::vector<HandledImport> handled;
  WaitingFiles& waiting = ctx.state.waitingImports;
  const std::filesystem::path path = ctx.state.store.root() / folder.name;
  const std::vector<std::filesystem::path> files = list_import_files(path);
  forget_gone(waiting, path, files);
  for (const auto& file : files) {
    // Taken before the read, so a file rewritten meanwhile counts as new at
    // the next pass.
    const std::filesystem::file_time_type written = written_at(file);
    const std::string waited = waited_for(waiting, file, written);
    ctx.waitingFor = waited;
    const Outcome outcome = apply_rule(ctx, folder, read_text_file(file));
    if (outcome.fate == Fate::kStays) {
      note_waiting(waiting, folder, file, written, waited, outcome);
    } else {
      waiting.erase(file);
      handled.push_back({folder.name, file, outcome.fate, std::string(outcome.reason)});
    }
  }
  ctx.waitingFor = {};
  return handled;
}

void settle_imports(const std::vector<HandledImport>& handled) {
  for (const HandledImport& done : handled) {
    log_outcome(done.folder, done.file, done.fate, done.reason);
    if (done.fate == Fate::kRemove) {
      remove_import_file(done.file);
    } else {
      move_to_err(done.file);
    }
  }
}

}  // namespace quorv

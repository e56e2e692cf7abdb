// quorvctl journal: looking at journal.bin without the server, and keeping
// what a damaged one still holds. Only salvage writes, and only while no
// server holds the folder.
#include <ctime>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/file_system.h"
#include "quorvctl/commands.h"
#include "store/journal_format.h"

namespace quorv::ctl {
namespace {

std::string describe(const JournalItem& item) {
  switch (item.kind) {
    case JournalItem::Kind::kAccount:
      return "conta " + item.key;
    case JournalItem::Kind::kPrivateFile:
    case JournalItem::Kind::kSharedFile:
      return fmt::format("arquivo {} ({} bytes)", item.key, item.data.size());
    case JournalItem::Kind::kRemoval:
      return "remoção " + item.key;
    case JournalItem::Kind::kImportDone: {
      const ImportDone done = parse_import_done(item.data);
      return "importação aplicada " + item.key + (done.movedTo.empty() ? "" : " → " + done.movedTo);
    }
  }
  return "?";
}

std::size_t records_in(const std::vector<JournalBatch>& batches) {
  std::size_t records = 0;
  for (const JournalBatch& batch : batches) records += batch.size();
  return records;
}

struct Read {
  bool found = false;
  std::string bytes;
  JournalScan scan;
};

// The journal as the server would read it; nothing found is no error.
std::optional<Read> read_journal_file() {
  const Result<std::string> bytes = posix_file_system()->read_large_file(std::string(kJournalFile));
  if (bytes.failed()) {
    std::cerr << "erro: " << kJournalFile << ": " << bytes.reason() << '\n';
    return std::nullopt;
  }
  Read read;
  read.found = bytes.is_found();
  if (bytes) read.bytes = *bytes;
  read.scan = scan_journal(read.bytes);
  return read;
}

void print_summary(const Read& read) {
  if (!read.found) {
    std::cout << "sem " << kJournalFile << ": nada a recuperar\n";
    return;
  }
  const JournalScan& scan = read.scan;
  std::cout << fmt::format("{}: {} bytes, {} entrada(s) inteira(s) com {} registro(s)\n", kJournalFile,
                           read.bytes.size(), scan.batches.size(), records_in(scan.batches));
  if (scan.tornBytes > 0) {
    std::cout << fmt::format("cauda interrompida: {} bytes no fim, descartados na partida\n", scan.tornBytes);
  }
  if (scan.damageAt) {
    std::cout << fmt::format("DANO no byte {}: {}; {} entrada(s) inteira(s) com {} registro(s) depois dele\n",
                             *scan.damageAt, scan.damage, scan.afterDamage.size(), records_in(scan.afterDamage));
  }
}

void warn_if_server_runs() { (void)note_running_server("o diário pode mudar enquanto é lido"); }

int verify(Args args) {
  if (!args.empty()) return kExitUsage;
  warn_if_server_runs();
  const std::optional<Read> read = read_journal_file();
  if (!read) return kExitFailed;
  print_summary(*read);
  return read->scan.damageAt ? kExitFailed : kExitOk;
}

int show(Args args) {
  if (!args.empty()) return kExitUsage;
  warn_if_server_runs();
  const std::optional<Read> read = read_journal_file();
  if (!read) return kExitFailed;
  // Names and sizes only: an account's record holds its password.
  std::size_t offset = read->scan.batches.empty() && !read->found ? 0 : kJournalFileHeader;
  const auto list = [&](const std::vector<JournalBatch>& batches) {
    for (const JournalBatch& batch : batches) {
      std::cout << fmt::format("entrada no byte {}: {} registro(s)\n", offset, batch.size());
      for (const JournalItem& item : batch) std::cout << "  " << describe(item) << '\n';
      offset += journal_entry(batch).size();
    }
  };
  list(read->scan.batches);
  if (read->scan.damageAt) {
    std::cout << fmt::format("DANO no byte {}: {}\n", *read->scan.damageAt, read->scan.damage);
    offset = *read->scan.damageAt;
    std::cout << "depois do dano (posições aproximadas):\n";
    list(read->scan.afterDamage);
  }
  print_summary(*read);
  return read->scan.damageAt ? kExitFailed : kExitOk;
}

std::string aside_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string(kJournalFile) + ".danificado-" + stamp;
}

// Keeps every whole entry before and after the damage in a new journal; the
// original stays beside it, untouched, under another name.
int salvage(Args args) {
  if (!args.empty()) return kExitUsage;
  if (note_running_server("pare-o antes de salvar o diário")) return kExitFailed;
  const std::optional<Read> read = read_journal_file();
  if (!read) return kExitFailed;
  if (!read->scan.damageAt) {
    print_summary(*read);
    std::cout << "nenhum dano: nada a salvar\n";
    return kExitOk;
  }
  std::string kept = journal_file_header();
  for (const JournalBatch& batch : read->scan.batches) kept += journal_entry(batch);
  for (const JournalBatch& batch : read->scan.afterDamage) kept += journal_entry(batch);
  const std::string aside = aside_name();
  FileSystem& fs = *private_file_system();
  if (!fs.link(std::string(kJournalFile), aside) || !write_file_atomic(fs, std::string(kJournalFile), kept)) {
    std::cerr << "erro: não foi possível guardar o original como " << aside << " e gravar o novo diário\n";
    return kExitFailed;
  }
  std::cout << fmt::format("original ({} bytes) guardado como {}\nnovo {}: {} registro(s) mantido(s), {} bytes\n",
                           read->bytes.size(), aside, kJournalFile,
                           records_in(read->scan.batches) + records_in(read->scan.afterDamage), kept.size());
  return kExitOk;
}

}  // namespace

int journal_command(Args args) {
  const std::string_view verb = args.empty() ? std::string_view() : args[0];
  int status = kExitUsage;
  if (verb == "verify") status = verify(args.subspan(1));
  if (verb == "show") status = show(args.subspan(1));
  if (verb == "salvage") status = salvage(args.subspan(1));
  if (status == kExitUsage) std::cerr << "uso: quorvctl journal verify|show|salvage\n";
  return status;
}

}  // namespace quorv::ctl

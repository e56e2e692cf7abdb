// quorvctl journal: looking at journal.bin without the server, and keeping
// what a damaged one still holds. Only salvage writes, and only while no
// server holds the folder.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/file_system.h"
#include "quorvctl/commands.h"
#include "store/journal_format.h"
#include "store/journal_scanner.h"

namespace quorv::ctl {
namespace {

// The journal's mode as the server writes it: its user's alone.
constexpr mode_t kJournalMode = 0600;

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

// What a walk over the journal found, piece by piece.
struct Walk {
  bool found = false;
  std::uint64_t bytes = 0;  // the end of the last piece: the file's size
  std::size_t entries = 0;
  std::size_t records = 0;
  std::size_t damaged = 0;  // stretches
  std::uint64_t tornBytes = 0;
  std::optional<std::uint32_t> newer;  // a newer build's version
};

// Every piece of journal.bin in file order, each handed to `see` as it is
// read: the file is never held whole. Nothing when it cannot be read, after
// saying so; no file is no error.
template <typename See>
std::optional<Walk> walk_journal(See&& see) {
  JournalScanner scanner(*posix_file_system(), std::string(kJournalFile));
  Walk walk;
  for (;;) {
    Result<JournalPiece> piece = scanner.next();
    if (piece.failed()) {
      std::cerr << "erro: " << kJournalFile << ": " << piece.reason() << '\n';
      return std::nullopt;
    }
    if (!piece) return walk;
    walk.found = true;
    walk.bytes = piece->offset + piece->size;
    switch (piece->kind) {
      case JournalPiece::Kind::kHeader:
        break;
      case JournalPiece::Kind::kNewer:
        walk.newer = piece->version;
        break;
      case JournalPiece::Kind::kEntry:
        ++walk.entries;
        walk.records += piece->batch.size();
        break;
      case JournalPiece::Kind::kDamage:
        ++walk.damaged;
        break;
      case JournalPiece::Kind::kTorn:
        walk.tornBytes = piece->size;
        break;
    }
    see(*piece);
  }
}

// Damage and a newer build's journal are both what start-up refuses.
bool refused(const Walk& walk) { return walk.damaged > 0 || walk.newer; }

std::string newer_line(std::uint32_t version) {
  return fmt::format("{} é de uma versão mais nova do formato ({}; esta versão lê a {}): "
                     "use a versão do quorvd que o gravou",
                     kJournalFile, version, kJournalVersion);
}

void print_piece_line(const JournalPiece& piece) {
  if (piece.kind == JournalPiece::Kind::kDamage) {
    std::cout << fmt::format("DANO no byte {}: {} ({} bytes)\n", piece.offset, piece.damage, piece.size);
  }
}

void print_summary(const Walk& walk) {
  if (!walk.found) {
    std::cout << "sem " << kJournalFile << ": nada a recuperar\n";
    return;
  }
  if (walk.newer) {
    std::cout << newer_line(*walk.newer) << '\n';
    return;
  }
  std::cout << fmt::format("{}: {} bytes, {} entrada(s) inteira(s) com {} registro(s)\n", kJournalFile, walk.bytes,
                           walk.entries, walk.records);
  if (walk.tornBytes > 0) {
    std::cout << fmt::format("cauda interrompida: {} bytes no fim, descartados na partida\n", walk.tornBytes);
  }
  if (walk.damaged > 0) {
    std::cout << fmt::format("{} trecho(s) danificado(s): a partida recusa o diário até quorvctl journal salvage\n",
                             walk.damaged);
  }
}

void warn_if_server_runs() { (void)note_running_server("o diário pode mudar enquanto é lido"); }

int verify(Args args) {
  if (!args.empty()) return kExitUsage;
  warn_if_server_runs();
  const std::optional<Walk> walk = walk_journal(print_piece_line);
  if (!walk) return kExitFailed;
  print_summary(*walk);
  return refused(*walk) ? kExitFailed : kExitOk;
}

int show(Args args) {
  if (!args.empty()) return kExitUsage;
  warn_if_server_runs();
  // Names and sizes only: an account's record holds its password.
  const std::optional<Walk> walk = walk_journal([](const JournalPiece& piece) {
    print_piece_line(piece);
    if (piece.kind != JournalPiece::Kind::kEntry) return;
    std::cout << fmt::format("entrada no byte {}: {} registro(s)\n", piece.offset, piece.batch.size());
    for (const JournalItem& item : piece.batch) std::cout << "  " << describe(item) << '\n';
  });
  if (!walk) return kExitFailed;
  print_summary(*walk);
  return refused(*walk) ? kExitFailed : kExitOk;
}

std::string aside_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string(kJournalFile) + ".danificado-" + stamp;
}

// Keeps every whole entry, in file order (so the newest save of each
// account stays the newest), in a new journal of this version; the torn
// tail start-up would drop is dropped. The original stays beside it,
// untouched, under another name. A newer build's journal is left alone.
int salvage(Args args) {
  if (!args.empty()) return kExitUsage;
  if (note_running_server("pare-o antes de salvar o diário")) return kExitFailed;
  std::string kept = journal_file_header();
  const std::optional<Walk> walk = walk_journal([&](const JournalPiece& piece) {
    print_piece_line(piece);
    if (piece.kind == JournalPiece::Kind::kEntry) kept += journal_entry(piece.batch);
  });
  if (!walk) return kExitFailed;
  if (walk->newer) {
    std::cerr << "erro: " << newer_line(*walk->newer) << "; nada foi alterado\n";
    return kExitFailed;
  }
  if (walk->damaged == 0) {
    print_summary(*walk);
    std::cout << "nenhum dano: nada a salvar\n";
    return kExitOk;
  }
  const std::string aside = aside_name();
  const std::filesystem::path journal(kJournalFile);
  FileSystem& fs = *private_file_system();
  // The server's own user must be able to replace it, also after sudo.
  if (!fs.link(journal, aside) || !write_file_atomic(fs, journal, kept) ||
      !give_to_folder_owner(journal) || ::chmod(journal.c_str(), kJournalMode) != 0) {
    std::cerr << "erro: não foi possível guardar o original como " << aside << " e gravar o novo diário\n";
    return kExitFailed;
  }
  std::cout << fmt::format("original ({} bytes) guardado como {}\n"
                           "novo {}: {} registro(s) em {} entrada(s) mantido(s), {} bytes\n",
                           walk->bytes, aside, kJournalFile, walk->records, walk->entries, kept.size());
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

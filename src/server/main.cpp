// quorvd: the account and character database server of the game world.
// Everything comes from the files of the working directory; the only
// arguments are --version and --help, which answer without touching it.
#include <malloc.h>
#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "admin/backup_record.h"
#include "base/activity_log.h"
#include "base/folder_lock.h"
#include "base/line_writer.h"
#include "base/version.h"
#include "config/cipher_file.h"
#include "config/master_password.h"
#include "config/secret_files.h"
#include "server/server.h"
#include "server/service_signals.h"
#include "server/startup.h"

namespace {

constexpr std::string_view kUsage =
    "Uso: quorvd [--version | --help]\n"
    "\n"
    "Servidor de contas e personagens. Sem argumentos, roda em primeiro plano no\n"
    "diretório atual: lê dali a configuração (serverip.txt, serverlist.txt,\n"
    "permitidos.txt, cipher.bin, senhamestre.txt, npc/, ...), guarda ali as contas\n"
    "e escreve o log de atividade em quorvd.log.\n"
    "\n"
    "Sinais: SIGTERM ou SIGINT param em ordem (status 0); SIGHUP reabre quorvd.log\n"
    "e relê permitidos.txt.\n"
    "\n"
    "Status de saída na partida: 1 (porta ocupada, outras falhas), 3 (cipher.bin,\n"
    "journal.bin ou uma linha BloqueioLogin= de serverip.txt precisam ser corrigidos\n"
    "antes: reiniciar não adianta).\n";

// Exit statuses of a start-up that fails. A file in the working directory
// that the operator must mend first (cipher.bin, journal.bin, a mistyped
// login lock in serverip.txt) gets its own, so the service manager can be
// told not to restart into the same failure every two seconds
// (RestartPreventExitStatus= in the unit); anything else
// (the port taken, libsodium) may pass by itself, and a restart is right.
constexpr int kExitFailed = 1;
constexpr int kExitFixFilesFirst = 3;

// A start-up failure, told on the console and in the log: the exit status.
int start_up_failed(const std::string& line, int status = kExitFailed) {
  quorv::console_err(line);
  quorv::log_error(quorv::WarningKind::kStartUp, line);
  quorv::console_flush();
  return status;
}

void report_recovery(const quorv::Recovery& recovery) {
  if (recovery.tornBytes > 0) {
    quorv::warn(quorv::WarningKind::kRecovery, "AVISO: diário terminava numa gravação interrompida ({} bytes), descartada", recovery.tornBytes);
  }
  if (recovery.records > 0) quorv::warn(quorv::WarningKind::kRecovery, "AVISO: recuperados {} registros do diário", recovery.records);
  if (recovery.stillOwed > 0) {
    quorv::warn(quorv::WarningKind::kRecovery, "AVISO: {} registros recuperados não puderam ser gravados nos arquivos; mantidos no diário",
                recovery.stillOwed);
  }
}

// An answer for --version or --help, or an exit status for a bad argument;
// nothing when the server is to run.
std::optional<int> answer_arguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view argument = argv[1];
  if (argc == 2 && argument == "--version") {
    fmt::print("quorvd {}\n", quorv::kVersion);
    return 0;
  }
  if (argc == 2 && argument == "--help") {
    fmt::print("{}", kUsage);
    return 0;
  }
  fmt::print(stderr, "quorvd: argumento desconhecido: {}\n{}", argument, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = answer_arguments(argc, argv)) return *status;
  // Before any thread exists, so every thread inherits the mask and only the
  // main thread ever takes these signals.
  quorv::block_service_signals();
  // Before anything is read or written: a second server on the same folder
  // would replay the journal under the first one's feet.
  if (const quorv::FolderLock lock = quorv::lock_working_folder("."); !lock.held) {
    if (!lock.error.empty()) {
      quorv::say_err("Falha ao travar {}: {}", quorv::kLockFileName, lock.error);
    } else {
      quorv::say_err("Falha: outro quorvd (pid {}) já usa esta pasta", lock.holder.empty() ? "?" : lock.holder);
    }
    quorv::console_flush();
    return 1;
  }
  // A peer or a console pipe that goes away must never kill the server.
  std::signal(SIGPIPE, SIG_IGN);
  if (const quorv::Result<void> opened = quorv::open_log_file(quorv::kLogFileName); opened.failed()) {
    quorv::say_err("AVISO: não foi possível abrir {}: {} — sem log de atividade", quorv::kLogFileName,
                   opened.reason());
  }
  // Requests are handled one at a time under the state lock, so a malloc
  // arena per session thread buys no speed; it only keeps each thread's
  // peak (a burst of queued replies) after the memory is freed.
  mallopt(M_ARENA_MAX, 1);
  // A burst of saves makes journal batches of megabytes. With a fixed
  // threshold each stays in a mapping of its own, given back when freed;
  // glibc's sliding one would move every later one into the heap after the
  // first, where its pages stay after use.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  if (sodium_init() < 0) return start_up_failed("Falha ao iniciar libsodium");
  auto world = std::make_unique<quorv::World>();
  world->settings.version = QUORV_VERSION;
  quorv::Result<quorv::CipherTable> cipher = quorv::load_cipher_table(quorv::kCipherFileName);
  if (cipher.failed()) {
    return start_up_failed(fmt::format("Falha ao ler cipher.bin: {}", cipher.reason()), kExitFixFilesFirst);
  }
  world->settings.cipher = std::move(*cipher);
  for (const std::string& warning : quorv::secret_file_warnings(".")) quorv::warn_line(quorv::WarningKind::kConfiguration, warning);
  std::error_code ec;
  world->settings.cipherFromFile = std::filesystem::exists(quorv::kCipherFileName, ec);
  world->settings.masterPassword.configure(quorv::load_master_password_hash(quorv::kMasterFileName));
  // Only once the folder lock is held: a server still running here could be
  // making that very backup.
  quorv::remove_unfinished_backup(*quorv::private_file_system(), world->settings.root);
  const quorv::Result<quorv::Recovery> recovered = quorv::open_world(*world);
  if (recovered.failed()) {
    return start_up_failed(fmt::format("Falha ao ler {}", recovered.reason()), kExitFixFilesFirst);
  }
  report_recovery(*recovered);
  return quorv::run_server(*world);
}

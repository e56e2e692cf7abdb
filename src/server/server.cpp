#include "server/server.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/activity_log.h"
#include "admin/admin_console.h"
#include "admin/backup.h"
#include "base/line_writer.h"
#include "base/threads.h"
#include "base/version.h"
#include "config/class_templates.h"
#include "server/housekeeping.h"
#include "server/listener.h"
#include "server/panel.h"
#include "server/peer_access.h"
#include "server/service_signals.h"

namespace quorv {
namespace {

constexpr auto kDutyRoundInterval = std::chrono::seconds(1);
constexpr const char* kAllowFile = "permitidos.txt";
// How long an orderly stop waits for a disk that does not take the writes.
constexpr auto kStopLimit = std::chrono::seconds(30);
// How long it waits for a cancelled backup to remove its hidden folder.
constexpr auto kBackupStopLimit = std::chrono::seconds(5);

// `round_in_hand` is held from the start of a round of the periodic duties
// until its import files are settled, so an orderly stop never ends the
// process between a change made durable and the removal of the file that
// asked for it (which the next start would apply again). Taken before the
// state lock. The shortest period of a duty is the round's interval.
[[noreturn]] void housekeeping_loop(World& world, std::timed_mutex& round_in_hand) {
  begin_duties(world, duty_table(), std::chrono::steady_clock::now());
  for (;;) {
    std::this_thread::sleep_for(kDutyRoundInterval);
    std::lock_guard round(round_in_hand);
    run_due_duties(world, duty_table(), {std::chrono::steady_clock::now(), std::time(nullptr)});
  }
}

// The rules from the server list, the configured IP and permitidos.txt, with
// a warning for every line of the file left out. The server list and the IP
// are fixed after start-up, so no lock is needed.
PeerRules read_peer_rules(const World& world) {
  Warnings warnings;
  PeerRules rules =
      load_peer_rules(world.settings.serverList, world.settings.configuredAddress, world.settings.root / kAllowFile,
                      &warnings);
  for (const std::string& warning : warnings) warn_line(WarningKind::kConfiguration, warning);
  return rules;
}

void log_start_up_summary(const World& world, std::uint16_t port, std::int32_t server_index,
                          const PeerRules& rules) {
  const Settings& settings = world.settings;
  const std::optional<std::string> shortage = class_template_shortage(settings.classTemplates.size());
  log_line(
           fmt::format("início versão={} porta={} ServerIndex={} tabela_cifra={} login_mestre={} modelos_de_classe={} "
                       "permitidos={}{}{}",
                       kVersion, port, server_index, settings.cipherFromFile ? "cipher.bin" : "embutida",
                       settings.masterPassword.enabled() ? "ligado" : "desligado", settings.classTemplates.size(),
                       describe_peer_rules(rules), shortage ? " — " : "", shortage.value_or("")));
}

// The players and game servers an orderly stop drops, logged as a lost
// connection would log them, so the log shows who was online when it
// stopped. Caller holds the state lock.
void log_dropped_at_stop(const World& world) REQUIRES(world.lock) {
  for (int slot = 0; slot < kServerSlots; ++slot) {
    if (world.serverSlots[static_cast<std::size_t>(slot)].inUse == 0) continue;
    std::uint32_t dropped = 0;
    for (int client = 0; client < kClientsPerSlot; ++client) {
      const OnlineEntry& entry = world.online[slot * kClientsPerSlot + client];
      if (entry.online == 0) continue;
      ++dropped;
      log_info("logout conta={} slot={} cliente={} (parada)", entry.account.username.text(), slot, client);
    }
    log_info("desconexão endereço={} slot={} contas_derrubadas={} (parada)",
             world.slotPeers[static_cast<std::size_t>(slot)], slot, dropped);
  }
}

// Stops taking connections, waits for the frame or duty round in hand (by
// taking the round's own lock and the state lock, which every request holds
// while it runs), writes every change into its files and ends the process:
// status 0 with the journal empty; status 1, keeping the journal (the next
// start replays it), when the disk does not take everything in kStopLimit.
// The whole stop keeps to that limit: a duty round waiting for a held disk
// is not waited for past it (what it made is in the journal or was never
// acknowledged, and its import files are settled by the next start or
// applied by it, never both). The lock is never released: nothing may
// change the state after the last save.
[[noreturn]] void stop_in_order(World& world, int listener, std::atomic<bool>& stopping,
                                std::timed_mutex& round_in_hand, const char* signal) {
  log_info("parada pedida por {}", signal);
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  stopping = true;
  ::shutdown(listener, SHUT_RDWR);  // wakes the accept loop
  // A backup under way is cancelled and removes its hidden folder; before
  // the state lock, which the backup may be waiting for.
  stop_backups(kBackupStopLimit);
  if (!round_in_hand.try_lock_until(deadline)) {
    warn(WarningKind::kStop, "AVISO: parada sem esperar a rodada de tarefas periódicas, presa esperando o disco");
  }
  world.lock.lock();
  // Every save handed to the journal is in the account files on disk before
  // the process ends, so a copy of the stopped folder needs no journal; the
  // journal writer never takes the state lock, so waiting here is safe.
  const bool written =
      world.durability.write_all_to_files(std::max<std::chrono::steady_clock::duration>(
          deadline - std::chrono::steady_clock::now(), std::chrono::seconds(0)));
  log_dropped_at_stop(world);
  log_periodic_reports(true);
  if (written) {
    log_info("parada concluída");
  } else {
    const WriterStatus status = world.durability.writer_status();
    warn(WarningKind::kStop, "AVISO: parada sem gravar tudo nos arquivos: {}{} registros mantidos no diário, repetidos na próxima partida",
         status.held ? "o diário não chega ao disco (" + status.heldReason + "); " : std::string(), status.owed);
    for (const std::string& stuck : status.stuck) warn(WarningKind::kStop, "AVISO: sem gravar: {}", stuck);
  }
  flush_lines();
  // Detached sessions still use the state and the outbox: running static
  // destructors under them (as exit would) could crash the stop at its end.
  std::_Exit(written ? 0 : 1);
}

}  // namespace

int run_server(World& world) {
  std::uint16_t port = 0;
  std::int32_t server_index = 0;
  {
    MutexLock guard(world.lock);
    // Only the low 16 bits of the configured port reach the socket.
    port = static_cast<std::uint16_t>(world.settings.port);
    server_index = world.settings.serverIndex;
  }
  const PeerRules rules = read_peer_rules(world);
  // The port opens before any thread starts, so a failure returns with
  // nothing left running on a state the caller is about to destroy. The
  // first round of duties comes a second later either way.
  const Result<int> listener = open_listener(port);
  if (listener.failed()) {
    say_err("Falha ao abrir a porta {}: {}", port, listener.reason());
    log_error(WarningKind::kStartUp, fmt::format("Falha ao abrir a porta {}: {}", port, listener.reason()));
    console_flush();
    return 1;
  }
  // Detached threads use these until the process ends, so they are never
  // destroyed.
  static PeerGate gate(rules);
  static std::atomic<bool> stopping = false;
  static std::timed_mutex round_in_hand;
  start_admin_console(world);
  start_panel(world, stopping);
  spawn_detached([&world] { housekeeping_loop(world, round_in_hand); });
  log_start_up_summary(world, port, server_index, rules);
  say_out("quorvd ouvindo em 0.0.0.0:{} (ServerIndex={})", port, server_index);
  spawn_detached([&world, fd = *listener] { accept_loop(fd, world, gate, stopping); });
  for (;;) {
    const char* name = "";
    if (wait_for_service_signal(name) == ServiceSignal::kStop) stop_in_order(world, *listener, stopping, round_in_hand, name);
    // logrotate has moved the file away: lines from here on go to a new one.
    reopen_log_file();
    const PeerRules rules = read_peer_rules(world);
    log_info("{}: log reaberto, {} relido permitidos={}", name, kAllowFile, describe_peer_rules(rules));
    gate.replace(rules);
  }
}

}  // namespace quorv

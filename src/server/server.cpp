#include "server/server.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/activity_log.h"
#include "server/admin_console.h"
#include "base/contain_fault.h"
#include "base/line_writer.h"
#include "base/threads.h"
#include "server/housekeeping.h"
#include "server/listener.h"
#include "server/panel.h"
#include "server/peer_access.h"
#include "server/service_signals.h"

namespace quorv {
namespace {

constexpr auto kImportInterval = std::chrono::seconds(1);
constexpr const char* kAllowFile = "permitidos.txt";

// `pass_in_hand` is held from the start of a pass until its files are
// settled, so an orderly stop never ends the process between a change made
// durable and the removal of the file that asked for it (which the next
// start would apply again). Taken before the state lock.
[[noreturn]] void import_loop(ServerState& state, Outbox& outbox, std::mutex& pass_in_hand) {
  for (;;) {
    std::this_thread::sleep_for(kImportInterval);
    std::lock_guard pass(pass_in_hand);
    std::vector<HandledImport> handled;
    const std::uint64_t needs = run_as_request(state, [&] {
      if (const auto fault = contain_fault([&] { handled = run_housekeeping_pass(state, outbox, std::time(nullptr)); })) {
        warn("AVISO: erro interno na passagem de importação: {}", *fault);
      }
    });
    state.store.wait_durable(needs);
    settle_imports(handled);
  }
}

// The rules from the server list, the configured IP and permitidos.txt, with
// a warning for every line of the file left out. The server list and the IP
// are fixed after start-up, so no lock is needed.
PeerRules read_peer_rules(const ServerState& state) {
  Warnings warnings;
  PeerRules rules =
      load_peer_rules(state.settings.serverList, state.settings.configuredAddress, state.settings.root / kAllowFile,
                      &warnings);
  for (const std::string& warning : warnings) warn_line(warning);
  return rules;
}

void log_start_up_summary(const ServerState& state, std::uint16_t port, std::int32_t server_index,
                          const PeerRules& rules) {
  const Settings& settings = state.settings;
  log_info("início porta={} ServerIndex={} tabela_cifra={} login_mestre={} modelos_de_classe={} permitidos={}", port,
           server_index, settings.cipherFromFile ? "cipher.bin" : "embutida",
           settings.masterPassword.enabled() ? "ligado" : "desligado", settings.classTemplates.size(),
           describe_peer_rules(rules));
}

// Stops taking connections, waits for the frame or import pass in hand (by
// taking the pass's own lock and the state lock, which every request holds
// while it runs),
// makes pending saves durable and ends the process with status 0. The lock is
// never released: nothing may change the state after the last save.
[[noreturn]] void stop_in_order(ServerState& state, int listener, std::atomic<bool>& stopping,
                                std::mutex& pass_in_hand, const char* signal) {
  log_info("parada pedida por {}", signal);
  stopping = true;
  ::shutdown(listener, SHUT_RDWR);  // wakes the accept loop
  pass_in_hand.lock();
  state.lock.lock();
  // Every save handed to the journal is in the account files on disk before
  // the process ends, so a copy of the stopped folder needs no journal; the
  // journal writer never takes the state lock, so waiting here is safe.
  state.store.write_all_to_files();
  log_info("parada concluída");
  flush_lines();
  // Detached sessions still use the state and the outbox: running static
  // destructors under them (as exit would) could crash the stop at its end.
  std::_Exit(0);
}

}  // namespace

int run_server(ServerState& state) {
  std::uint16_t port = 0;
  std::int32_t server_index = 0;
  {
    std::lock_guard guard(state.lock);
    // Only the low 16 bits of the configured port reach the socket.
    port = static_cast<std::uint16_t>(state.settings.port);
    server_index = state.settings.serverIndex;
  }
  const PeerRules rules = read_peer_rules(state);
  // The port opens before any thread starts, so a failure returns with
  // nothing left running on a state the caller is about to destroy. The
  // first import pass comes a second later either way.
  const ListenResult listener = open_listener(port);
  if (listener.fd < 0) {
    say_err("Falha ao abrir a porta {}: {}", port, listener.error);
    log_line(LogLevel::kError, fmt::format("Falha ao abrir a porta {}: {}", port, listener.error));
    console_flush();
    return 1;
  }
  // Detached threads use these until the process ends, so they are never
  // destroyed.
  static Outbox outbox;
  static PeerGate gate(rules);
  static std::atomic<bool> stopping = false;
  static std::mutex pass_in_hand;
  start_admin_console(state, outbox);
  start_panel(state, stopping);
  spawn_detached([&state] { import_loop(state, outbox, pass_in_hand); });
  log_start_up_summary(state, port, server_index, rules);
  say_out("quorvd ouvindo em 0.0.0.0:{} (ServerIndex={})", port, server_index);
  spawn_detached([&state, fd = listener.fd] { accept_loop(fd, state, outbox, gate, stopping); });
  for (;;) {
    const char* name = "";
    if (wait_for_service_signal(name) == ServiceSignal::kStop) stop_in_order(state, listener.fd, stopping, pass_in_hand, name);
    // logrotate has moved the file away: lines from here on go to a new one.
    reopen_log_file();
    gate.replace(read_peer_rules(state));
    log_info("{}: log reaberto, {} relido", name, kAllowFile);
  }
}

}  // namespace quorv

#include "server/server.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "server/admin_console.h"
#include "server/housekeeping.h"
#include "base/console.h"
#include "base/contain_fault.h"
#include "server/listener.h"
#include "server/peer_access.h"
#include "base/threads.h"

namespace quorv {
namespace {

constexpr auto kImportInterval = std::chrono::seconds(1);

[[noreturn]] void import_loop(ServerState& state, Outbox& outbox) {
  for (;;) {
    std::this_thread::sleep_for(kImportInterval);
    std::lock_guard guard(state.lock);
    if (const auto fault = contain_fault([&] { run_housekeeping_pass(state, outbox); })) {
      say_err("AVISO: erro interno na passagem de importação: {}", *fault);
    }
  }
}

}  // namespace

int run_server(ServerState& state) {
  std::uint16_t port = 0;
  PeerRules rules;
  {
    std::lock_guard guard(state.lock);
    // Only the low 16 bits of the configured port reach the socket.
    port = static_cast<std::uint16_t>(state.settings.port);
    rules = load_peer_rules(state.settings.serverList, state.settings.configuredAddress, "permitidos.txt");
  }
  // The port opens before any thread starts, so a failure returns with
  // nothing left running on a state the caller is about to destroy. The
  // first import pass comes a second later either way.
  const ListenResult listener = open_listener(port);
  if (listener.fd < 0) {
    say_err("Falha ao abrir a porta {}: {}", port, listener.error);
    console_flush();
    return 1;
  }
  // Detached threads use the table until the process ends, so it is never
  // destroyed.
  static Outbox outbox;
  start_admin_console(state, outbox);
  spawn_detached([&state] { import_loop(state, outbox); });
  std::int32_t server_index = 0;
  {
    std::lock_guard guard(state.lock);
    server_index = state.settings.serverIndex;
  }
  say_out("quorvd ouvindo em 0.0.0.0:{} (ServerIndex={})", port, server_index);
  accept_loop(listener.fd, state, outbox, rules);
}

}  // namespace quorv

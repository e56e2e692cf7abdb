#include "main/server.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "imports/import_pass.h"
#include "main/console.h"
#include "main/contain_fault.h"
#include "main/listener.h"
#include "main/peer_access.h"
#include "main/threads.h"

namespace quorv {
namespace {

constexpr auto kImportInterval = std::chrono::seconds(1);

[[noreturn]] void import_loop(ServerState& state, SenderTable& senders) {
  for (;;) {
    std::this_thread::sleep_for(kImportInterval);
    std::lock_guard guard(state.lock);
    if (const auto fault = contain_fault([&] { run_import_pass(state, senders); })) {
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
    port = static_cast<std::uint16_t>(state.port);
    rules = load_peer_rules(state.serverList, state.configuredAddress, "permitidos.txt");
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
  static SenderTable senders;
  spawn_detached([&state] { import_loop(state, senders); });
  std::int32_t server_index = 0;
  {
    std::lock_guard guard(state.lock);
    server_index = state.serverIndex;
  }
  say_out("quorvd ouvindo em 0.0.0.0:{} (ServerIndex={})", port, server_index);
  accept_loop(listener.fd, state, senders, rules);
}

}  // namespace quorv

#include "server/panel.h"

#include <civetweb.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/activity_log.h"
#include "base/threads.h"
#include "panel/panel_render.h"
#include "server/panel_routes.h"

namespace quorv {
namespace {

constexpr auto kSampleInterval = std::chrono::minutes(1);

// CivetWeb's own limits bound what a client can make the panel hold: a
// request line with its headers fits in one buffer of max_request_size
// bytes (larger ones are refused and the connection closed), and a request
// must be read whole within request_timeout_ms, so neither a header flood
// nor a client that dawdles keeps a thread or memory for long.
// A serving thread waits on whichever client it took, so clients that send
// half a request and stall would hold up /health for a watchdog or a load
// balancer if they could take every thread. Hence many threads, each cheap
// while it waits (no memory touched but its buffer), so that dozens of
// stalled clients leave most of them free; and a short time to read a
// request, which arrives in one segment from any honest client, so that
// even a crowd of them holds the threads for a second at a time only.
// Past the waiting connections, the kernel's backlog takes the rest: a
// flood costs the process a bounded number of descriptors, never those
// the game servers need. One request per connection.
constexpr const char* kMaxRequestBytes = "16384";
constexpr const char* kRequestTimeoutMs = "1000";
constexpr const char* kServingThreads = "64";
constexpr const char* kWaitingConnections = "16";

void take_sample(PanelSources& panel) {
  const PanelFigures figures = copy_figures(panel.world);
  panel.history.record({figures.now, figures.playersOnline, figures.savesDurable}, metrics().logins.read());
}

[[noreturn]] void sample_loop(PanelSources& panel) {
  for (;;) {
    std::this_thread::sleep_for(kSampleInterval);
    take_sample(panel);
  }
}

void send(mg_connection* conn, const PanelAnswer& answer) {
  mg_response_header_start(conn, answer.status);
  mg_response_header_add(conn, "Content-Type", answer.contentType.c_str(), -1);
  const std::string length = std::to_string(answer.body.size());
  mg_response_header_add(conn, "Content-Length", length.c_str(), -1);
  mg_response_header_add(conn, "Cache-Control", "no-store", -1);
  mg_response_header_add(conn, "X-Content-Type-Options", "nosniff", -1);
  if (answer.status == 405) mg_response_header_add(conn, "Allow", "GET, HEAD", -1);
  mg_response_header_send(conn);
  if (answer.sendBody) mg_write(conn, answer.body.data(), answer.body.size());
}

int handle(mg_connection* conn, void* data) {
  const mg_request_info* request = mg_get_request_info(conn);
  const PanelAnswer answer =
      panel_answer(*static_cast<PanelSources*>(data), request->request_method, request->local_uri);
  send(conn, answer);
  return answer.status;
}

// Whatever a hostile client makes the library complain about stays out of
// the console and the log.
int ignore_library_message(const mg_connection*, const char*) { return 1; }

mg_context* open_listener(PanelSources& panel, const PanelAddress& address) {
  const std::string port = fmt::format("{}:{}", address.address, address.port);
  const char* options[] = {"listening_ports",    port.c_str(),        "num_threads",       kServingThreads,
                           "connection_queue",   kWaitingConnections, "max_request_size",  kMaxRequestBytes,
                           "request_timeout_ms", kRequestTimeoutMs,   "enable_keep_alive", "no",
                           nullptr};
  mg_callbacks callbacks{};
  callbacks.log_message = ignore_library_message;
  mg_init_library(MG_FEATURES_DEFAULT);
  mg_context* context = mg_start(&callbacks, nullptr, options);
  if (!context) return nullptr;
  for (const char* path : {"/", "/metrics", "/health"}) mg_set_request_handler(context, path, handle, &panel);
  return context;
}

}  // namespace

void start_panel(World& world, const std::atomic<bool>& stopping) {
  const std::optional<PanelAddress>& address = world.settings.panel;
  if (!address) return;
  // Serves until the process ends.
  static PanelSources panel{world, stopping, {}};
  if (!open_listener(panel, *address)) {
    warn(WarningKind::kConfiguration, "AVISO: painel desligado — não foi possível abrir {}:{}", address->address, address->port);
    return;
  }
  if (!address->is_loopback()) {
    warn(WarningKind::kConfiguration, "AVISO: painel em {}:{} fora do loopback — legível por qualquer um que alcance esse endereço",
         address->address, address->port);
  }
  take_sample(panel);
  spawn_detached([] { sample_loop(panel); });
  say_out("painel ouvindo em http://{}:{}/", address->address, address->port);
  log_info("painel ouvindo em http://{}:{}/", address->address, address->port);
}

}  // namespace quorv

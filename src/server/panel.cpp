#include "server/panel.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "base/activity_log.h"
#include "base/threads.h"
#include "server/panel_guard.h"
#include "world/panel_render.h"

namespace quorv {
namespace {

constexpr auto kSampleInterval = std::chrono::minutes(1);
// Requests are a GET line and a few headers: nothing larger is read, and a
// client that dawdles is cut off, so a few slow clients cannot hold the
// panel for long.
constexpr std::size_t kMaxBody = 1024;
constexpr time_t kIoTimeoutSeconds = 2;
constexpr std::size_t kKeepAliveRequests = 5;
// Two threads serve requests; a few more connections wait for them. Past
// that the panel stops accepting, and the kernel's backlog takes the rest:
// a flood costs the process a bounded number of descriptors, never those the
// game servers need.
constexpr std::size_t kServingThreads = 2;
constexpr std::size_t kWaitingConnections = 8;

// httplib's thread pool queues without bound; this one makes the accepting
// thread wait instead.
class BoundedPool : public httplib::TaskQueue {
 public:
  explicit BoundedPool(ServingCount& serving) : serving_(serving) {
    for (std::size_t i = 0; i < kServingThreads; ++i) threads_.emplace_back([this] { serve(); });
  }
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return waiting_.size() < kWaitingConnections || stopped_; });
    waiting_.push_back(std::move(fn));
    work_.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard guard(mutex_);
      stopped_ = true;
    }
    work_.notify_all();
    room_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void serve() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !waiting_.empty() || stopped_; });
        if (waiting_.empty()) return;
        fn = std::move(waiting_.front());
        waiting_.pop_front();
      }
      room_.notify_one();
      serving_.begin();
      fn();
      serving_.end();
    }
  }

  ServingCount& serving_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<std::function<void()>> waiting_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

struct Panel {
  ServerState& state;
  const std::atomic<bool>& stopping;
  MinuteHistory history;
  ServingCount serving;
  httplib::Server http;
};

void take_sample(Panel& panel) {
  const PanelFigures figures = copy_figures(panel.state);
  panel.history.record({figures.now, figures.playersOnline, figures.savesDurable}, metrics().logins.read());
}

[[noreturn]] void sample_loop(Panel& panel) {
  for (;;) {
    std::this_thread::sleep_for(kSampleInterval);
    take_sample(panel);
  }
}

std::string status_page(Panel& panel) {
  const PanelFigures figures = copy_figures(panel.state);
  std::vector<MinuteSample> history = panel.history.samples();
  // The charts end at this moment, not at the last whole minute.
  history.push_back({figures.now, figures.playersOnline, figures.savesDurable});
  const auto logins = panel.history.logins_in_last_hour(metrics().logins.read());
  const std::vector<RecentWarning> warnings = recent_warnings();
  return render_status_page({figures, history, logins, warnings});
}

void route(Panel& panel) {
  panel.http.Get("/metrics", [&panel](const httplib::Request&, httplib::Response& res) {
    res.set_content(render_metrics(copy_figures(panel.state), read_process_usage()),
                    "text/plain; version=0.0.4; charset=utf-8");
  });
  panel.http.Get("/", [&panel](const httplib::Request&, httplib::Response& res) {
    res.set_content(status_page(panel), "text/html; charset=utf-8");
  });
  panel.http.Get("/health", [&panel](const httplib::Request&, httplib::Response& res) {
    const auto problem = health_problem(panel.stopping, panel.state.store.counters().writesHeld);
    res.status = problem ? 503 : 200;
    res.set_content(fmt::format("{}\n", problem.value_or("ok")), "text/plain; charset=utf-8");
  });
  // The page and the metrics change nothing and carry no secret, yet only
  // what the panel exists for is answered.
  panel.http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" || req.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    res.status = 405;
    res.set_header("Allow", "GET, HEAD");
    return httplib::Server::HandlerResponse::Handled;
  });
  panel.http.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
}

void limit(Panel& panel) {
  httplib::Server& http = panel.http;
  http.new_task_queue = [&panel] { return new BoundedPool(panel.serving); };
  http.set_payload_max_length(kMaxBody);
  http.set_read_timeout(kIoTimeoutSeconds, 0);
  http.set_write_timeout(kIoTimeoutSeconds, 0);
  http.set_keep_alive_timeout(kIoTimeoutSeconds);
  http.set_keep_alive_max_count(kKeepAliveRequests);
}

}  // namespace

std::optional<std::string_view> health_problem(bool stopping, bool writes_held) {
  if (stopping) return "parando: não aceita servidores de jogo";
  if (writes_held) return "gravações retidas: o disco não responde";
  return std::nullopt;
}

void start_panel(ServerState& state, const std::atomic<bool>& stopping) {
  const std::optional<PanelAddress>& address = state.settings.panel;
  if (!address) return;
  // Serves until the process ends.
  static Panel panel{state, stopping, {}, {}, {}};
  route(panel);
  limit(panel);
  if (!panel.http.bind_to_port(address->address, address->port)) {
    warn("AVISO: painel desligado — não foi possível abrir {}:{}", address->address, address->port);
    return;
  }
  if (!address->is_loopback()) {
    warn("AVISO: painel em {}:{} fora do loopback — legível por qualquer um que alcance esse endereço",
         address->address, address->port);
  }
  take_sample(panel);
  spawn_detached([] { sample_loop(panel); });
  spawn_detached([port = address->port] { guard_panel_connections(port, panel.serving); });
  spawn_detached([] { panel.http.listen_after_bind(); });
  say_out("painel ouvindo em http://{}:{}/", address->address, address->port);
  log_info("painel ouvindo em http://{}:{}/", address->address, address->port);
}

}  // namespace quorv

/*
 * Requests pages from the server's HTTP panel, either steadily from a background thread or in a
 * row between two CPU readings.
 */
#include "panel_scrape.h"

#include <httplib.h>

#include <chrono>

#include "load_server.h"

namespace quorv::bench {

using namespace std::chrono_literals;

Scraper::Scraper(std::uint16_t port)
    : thread_([this, port] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(5);
        // Due times are counted from the start, so delays do not add up: a first request that
        // takes 2.5 s is followed by two without a pause.
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
          const httplib::Result res = client.Get("/metrics");
          ++(res && res->status == 200 ? scrapes_ : failures_);
          next += 1s;
          while (!stop_ && std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(50ms);
        }
      }) {}

// The thread sees the flag between two 50 ms naps or after its current request.
Scraper::~Scraper() {
  stop_ = true;
  thread_.join();
}

double cpu_per_request(pid_t server, std::uint16_t port, const std::string& path, int count) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(5);
  const auto before = read_usage(server);
  for (int n = 0; n < count; ++n) {
    const httplib::Result res = client.Get(path);
    if (!res || res->status != 200) return -1;
  }
  const auto after = read_usage(server);
  if (!before || !after || count <= 0) return -1;
  return (after->cpuSeconds - before->cpuSeconds) / count;
}

}  // namespace quorv::bench

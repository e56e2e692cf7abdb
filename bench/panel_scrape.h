// The operators' panel under load: a scraper that reads /metrics once a
// second while the benchmark runs, as a Prometheus server would, and the
// server's CPU per request of each kind.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace quorv::bench {

class Scraper {
 public:
  // Starts scraping http://127.0.0.1:port/metrics once a second.
  explicit Scraper(std::uint16_t port);
  // Stops and waits for the scraping thread.
  ~Scraper();
  Scraper(const Scraper&) = delete;
  Scraper& operator=(const Scraper&) = delete;

  std::size_t scrapes() const { return scrapes_; }
  std::size_t failures() const { return failures_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> scrapes_{0};
  std::atomic<std::size_t> failures_{0};
  std::thread thread_;
};

// The server's CPU seconds per GET of `path`, over `count` requests in a
// row; negative when a request failed or /proc could not be read.
double cpu_per_request(pid_t server, std::uint16_t port, const std::string& path, int count);

}  // namespace quorv::bench

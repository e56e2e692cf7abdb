#include "server/panel_guard.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace quorv {
namespace {

// A browser's GET is about a kilobyte; keep-alive allows a few per
// connection. Nothing a real client sends comes near this.
constexpr std::uint64_t kMaxConnectionBytes = 64 * 1024;
constexpr auto kMaxConnectionAge = std::chrono::seconds(10);
// Between two looks a flooding client can add at most this long's worth of
// headers, a few megabytes at loopback speed.
constexpr auto kLookInterval = std::chrono::milliseconds(20);

using Clock = std::chrono::steady_clock;

// The descriptor's TCP connection accepted on the port: its bytes received
// so far. Nothing for any other descriptor, the listening socket included.
std::optional<std::uint64_t> panel_bytes_received(int fd, std::uint16_t port) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
      ntohs(local.sin_port) != port) {
    return std::nullopt;
  }
  int listening = 0;
  length = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening != 0) return std::nullopt;
  tcp_info info{};
  length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  return info.tcpi_bytes_received;
}

// Every socket descriptor of the process with the kernel's name of its
// socket, which stays the same for the socket's life while descriptor
// numbers are reused.
std::map<std::string, int> open_sockets() {
  std::map<std::string, int> sockets;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(it->path(), link_ec).string();
    if (link_ec || !target.starts_with("socket:")) continue;
    const std::string name = it->path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc{}) sockets.emplace(target, fd);
  }
  return sockets;
}

}  // namespace

void ServingCount::begin() {
  {
    std::lock_guard guard(mutex_);
    ++count_;
  }
  serving_.notify_all();
}

void ServingCount::end() {
  std::lock_guard guard(mutex_);
  --count_;
}

void ServingCount::wait_until_serving() {
  std::unique_lock lock(mutex_);
  serving_.wait(lock, [&] { return count_ > 0; });
}

void guard_panel_connections(std::uint16_t port, ServingCount& serving) {
  std::map<std::string, Clock::time_point> first_seen;
  for (;;) {
    serving.wait_until_serving();
    const auto now = Clock::now();
    std::map<std::string, Clock::time_point> still_open;
    for (const auto& [socket, fd] : open_sockets()) {
      const auto received = panel_bytes_received(fd, port);
      if (!received) continue;
      const auto seen = first_seen.find(socket);
      const Clock::time_point since = seen == first_seen.end() ? now : seen->second;
      if (*received > kMaxConnectionBytes || now - since > kMaxConnectionAge) {
        // The library still owns the descriptor: only its connection ends.
        ::shutdown(fd, SHUT_RDWR);
      }
      still_open.emplace(socket, since);
    }
    first_seen = std::move(still_open);
    std::this_thread::sleep_for(kLookInterval);
  }
}

}  // namespace quorv

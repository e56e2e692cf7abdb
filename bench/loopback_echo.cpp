/*
 * Measures TCP round trips inside one process. An echo thread accepts a single connection and
 * returns each message, while the calling thread sends one, waits for the reply and records the
 * time, so only one message is under way at once. Either side stops at its first error, and the
 * samples taken up to then are kept.
 */
#include "loopback_echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <thread>

namespace quorv::bench {
namespace {

constexpr std::size_t kMessageSize = 12;
constexpr int kTimeoutMs = 2000;

// Closes the descriptor when the scope ends.
struct Socket {
  int fd;
  explicit Socket(int f) : fd(f) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

// Without this, Nagle's algorithm could hold a small segment back until earlier data is
// acknowledged, and the wait would show up in the samples.
void no_delay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Reads exactly `size` bytes, each wait bounded.
bool read_all(int fd, std::uint8_t* into, std::size_t size) {
  // The time limit applies to each wait, not to the whole: 12 bytes that arrive as 5 and 7 may
  // take two waits of up to 2 s.
  while (size > 0) {
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, kTimeoutMs) <= 0) return false;
    const ssize_t got = ::recv(fd, into, size, 0);
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(int fd, const std::uint8_t* from, std::size_t size) {
  // One send has to take the whole message; a short count is a failure. MSG_NOSIGNAL makes a
  // closed peer an error instead of a SIGPIPE.
  return ::send(fd, from, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

}  // namespace

std::optional<LatencySamples> loopback_round_trips(std::size_t count) {
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0, so the kernel picks a free one, and getsockname writes it back into
  // address for the client to connect to.
  socklen_t length = sizeof address;
  if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd, 1) != 0 || ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  std::thread echo([&listener, count] {
    pollfd watch{listener.fd, POLLIN, 0};
    // Bounded, so that the join still returns when the client never connects.
    if (::poll(&watch, 1, kTimeoutMs) <= 0) return;
    Socket peer(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    no_delay(peer.fd);
    std::array<std::uint8_t, kMessageSize> message{};
    for (std::size_t n = 0; n < count; ++n) {
      if (!read_all(peer.fd, message.data(), message.size()) || !write_all(peer.fd, message.data(), message.size())) {
        return;
      }
    }
  });

  LatencySamples samples;
  {
    // Closed at the end of this block, before the join, so an echo thread still waiting in
    // read_all sees the end of the stream at once.
    Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.fd >= 0 && ::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      no_delay(client.fd);
      std::array<std::uint8_t, kMessageSize> message{};
      for (std::size_t n = 0; n < count; ++n) {
        const auto sent = std::chrono::steady_clock::now();
        if (!write_all(client.fd, message.data(), message.size()) ||
            !read_all(client.fd, message.data(), message.size())) {
          break;
        }
        samples.add(std::chrono::steady_clock::now() - sent);
      }
    }
  }
  echo.join();
  if (samples.count() == 0) return std::nullopt;
  return samples;
}

}  // namespace quorv::bench

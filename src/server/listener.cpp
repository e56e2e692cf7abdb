/*
 * Opens the TCP port for game servers and turns accepted connections into sessions. The accept
 * loop passes each descriptor to admit, which checks the address, claims a slot and starts the
 * session. A connection turned away on the way has its descriptor closed here.
 */
#include "server/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/activity_log.h"
#include "world/server_slots.h"
#include "server/session.h"

namespace quorv {
namespace {

constexpr int kBacklog = 128;
// Errors such as running out of descriptors repeat at once as long as the
// pending connection stays queued; the pause keeps the loop from spinning.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

// errno is copied first because close may overwrite it. A negative descriptor means socket itself
// failed, leaving nothing to close.
Result<int> failed(int fd) {
  const int error = errno;
  if (fd >= 0) ::close(fd);
  return Result<int>::failure(std::strerror(error));
}

std::string address_text(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr) return "?";
  return text;
}

// One accepted connection: refused, turned away for lack of a slot, or given
// a session that owns the socket from here on.
void admit(int fd, const sockaddr_in& peer, World& world, const PeerGate& gate) {
  const std::string address = address_text(peer);
  if (!gate.allowed(address)) {
    warn(WarningKind::kConnectionRefused, "AVISO: conexão recusada de {}: endereço não autorizado", address);
    ::close(fd);
    return;
  }
  std::optional<int> slot;
  {
    // The lock covers only the claim, so logging and starting the session don't hold up requests.
    MutexLock guard(world.lock);
    slot = claim_slot(world, address);
  }
  if (!slot) {
    console_err("Sem slot livre para nova conexão — recusando");
    log_warn(WarningKind::kConnectionRefused, "conexão recusada endereço={} motivo=sem slot livre", address);
    ::close(fd);
    return;
  }
  log_info("conexão endereço={} slot={}", address, *slot);
  start_session(world, *slot, fd, address);
}

}  // namespace

Result<int> open_listener(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(fd);
  const int on = 1;
  // Must precede bind, or connections lingering from an earlier run could make the port look taken
  // after a restart.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return failed(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return failed(fd);
  if (::listen(fd, kBacklog) != 0) return failed(fd);
  return Result<int>::found(fd);
}

void configure_accepted_socket(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The second field counts microseconds: 200 * 1000 is 200 ms.
  const timeval timeout{0, 200 * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

void accept_loop(int listener, World& world, const PeerGate& gate,
                 const std::atomic<bool>& stopping) {
  bool last_failed = false;
  while (!stopping) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    // Checked again because the stop may have come while accept was blocked; a connection that
    // arrived with it is closed without a slot.
    if (stopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR) continue;
      // The first failure retries at once; from the second in a row, each waits 100 ms. An
      // accepted connection resets this, while EINTR doesn't count.
      if (last_failed) std::this_thread::sleep_for(kAcceptRetryPause);
      last_failed = true;
      continue;
    }
    last_failed = false;
    admit(fd, peer, world, gate);
  }
}

}  // namespace quorv

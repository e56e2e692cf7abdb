/*
 * Opens real TCP sockets on this machine and reads their state back from the kernel, to check how
 * the server listens and how it prepares a connection it has accepted. Port 0 lets the kernel
 * choose a free port, so bound_port has to ask the socket for the number before a test can connect
 * to it or bind it again. Descriptors are plain ints closed by hand at the end of each test.
 */
#include "server/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorv {
namespace {

std::uint16_t bound_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

int int_option(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  ::getsockopt(fd, level, name, &value, &length);
  return value;
}

TEST(ListenerTest, ListensOnTheWildcardWithReuseAndCloseOnExec) {
  const Result<int> listener = open_listener(0);
  ASSERT_TRUE(listener) << listener.reason();

  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(*listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_ANY));
  EXPECT_NE(int_option(*listener, SOL_SOCKET, SO_REUSEADDR), 0);
  EXPECT_NE(int_option(*listener, SOL_SOCKET, SO_ACCEPTCONN), 0);
  EXPECT_NE(::fcntl(*listener, F_GETFD) & FD_CLOEXEC, 0);

  // The first listener is still open here, and on Linux SO_REUSEADDR does not let two sockets
  // listen on one port, so the second open must fail and carry the system's error text.
  const Result<int> second = open_listener(bound_port(*listener));
  EXPECT_TRUE(second.failed());
  EXPECT_EQ(second.reason(), std::strerror(EADDRINUSE));
  ::close(*listener);
}

TEST(ListenerTest, AcceptedSocketSendsWithoutDelayAndTimesOutReceives) {
  const Result<int> listener = open_listener(0);
  ASSERT_TRUE(listener) << listener.reason();
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(bound_port(*listener));
  // The kernel completes the handshake for a listening socket by itself, so connect returns before
  // accept is called and one thread is enough.
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const int accepted = ::accept(*listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  // The option must be off beforehand, or the check after the call would prove nothing.
  ASSERT_EQ(int_option(accepted, IPPROTO_TCP, TCP_NODELAY), 0);

  configure_accepted_socket(accepted);

  EXPECT_NE(int_option(accepted, IPPROTO_TCP, TCP_NODELAY), 0);
  timeval timeout{};
  socklen_t length = sizeof timeout;
  ASSERT_EQ(::getsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length), 0);
  // Both parts are joined in microseconds: 0 s and 200000 µs make the expected 200 ms.
  EXPECT_EQ(timeout.tv_sec * 1000000 + timeout.tv_usec, 200000);
  ::close(accepted);
  ::close(client);
  ::close(*listener);
}

}  // namespace
}  // namespace quorv

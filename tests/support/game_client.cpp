/*
 * Speaks the server's frame protocol over a loopback TCP socket, for tests. Outgoing frames are
 * built by plain_frame, completed by finish and written by send_raw; receive reads the header,
 * takes the length from it, reads the rest and deciphers the frame. Reads work against a deadline
 * fixed at the start of the call, so the timeout covers the whole call however many pieces arrive.
 */
#include "support/game_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never below 0, because poll takes a negative timeout as no limit.
int millis_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

// Waits for the socket to become readable before the deadline.
bool readable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, millis_left(deadline));
    // A signal only interrupts the wait; the next round polls for the time still left.
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

}  // namespace

Frame plain_frame(std::uint16_t opcode, std::uint16_t client_id, std::span<const std::uint8_t> body) {
  Frame frame = start_frame(opcode, client_id, kHeaderSize + body.size());
  frame.insert(frame.end(), body.begin(), body.end());
  // The final length, header included, goes in low byte first: 300 is 0x012C, stored as 0x2C,
  // 0x01. The field holds 16 bits, so a frame must not exceed 65535 bytes.
  frame[0] = static_cast<std::uint8_t>(frame.size() & 0xFF);
  frame[1] = static_cast<std::uint8_t>(frame.size() >> 8);
  return frame;
}

Frame plain_frame(std::uint16_t opcode, std::uint16_t client_id, std::string_view body) {
  return plain_frame(opcode, client_id, std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

std::unique_ptr<GameClient> GameClient::connect(std::uint16_t port, bool send_preamble) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // From here the client owns the socket, so the early returns below close it through the
  // destructor.
  auto client = std::unique_ptr<GameClient>(new GameClient(fd));
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
  if (send_preamble && !client->send_raw(kPreamble)) return nullptr;
  return client;
}

GameClient::~GameClient() { ::close(fd_); }

Frame GameClient::finish(Frame plain) {
  finish_frame(plain, default_cipher_table(), rng_);
  return plain;
}

bool GameClient::send_raw(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a SIGPIPE that would end the test process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

bool GameClient::send(std::uint16_t opcode, std::uint16_t client_id, std::string_view body) {
  return send_raw(finish(plain_frame(opcode, client_id, body)));
}

bool GameClient::read_exact(std::uint8_t* into, std::size_t count, Clock::time_point deadline) {
  while (count > 0) {
    if (!readable(fd_, deadline)) return false;
    const ssize_t got = ::recv(fd_, into, count, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<ReceivedFrame> GameClient::receive(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Frame bytes(kHeaderSize);
  if (!read_exact(bytes.data(), kHeaderSize, deadline)) return std::nullopt;
  const std::size_t size = bytes[0] | (bytes[1] << 8);
  // A length below the header size would make the subtraction below wrap around.
  if (size < kHeaderSize) return std::nullopt;
  bytes.resize(size);
  if (!read_exact(bytes.data() + kHeaderSize, size - kHeaderSize, deadline)) return std::nullopt;
  const std::uint8_t selector = bytes[2];
  // A wrong checksum does not drop the frame; the caller finds it in the flag.
  const bool checksum_ok = decipher(bytes, selector, default_cipher_table()) == bytes[3];
  return ReceivedFrame{std::move(bytes), selector, checksum_ok};
}

std::optional<ReceivedFrame> GameClient::receive_until(const std::function<bool(const ReceivedFrame&)>& wanted,
                                                       std::chrono::milliseconds timeout,
                                                       std::vector<ReceivedFrame>* skipped) {
  const auto deadline = Clock::now() + timeout;
  // Each receive gets what is left of the timeout, so unwanted frames cannot prolong it.
  while (auto frame = receive(std::chrono::milliseconds(millis_left(deadline)))) {
    if (wanted(*frame)) return frame;
    if (skipped != nullptr) skipped->push_back(std::move(*frame));
  }
  return std::nullopt;
}

bool GameClient::closed_by_server(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::uint8_t sink[4096];
  // Throws away whatever still arrives, so frames not yet received are lost. A recv of 0 is an
  // orderly close, and an error such as a reset counts as closed too; running out of time gives
  // false.
  while (readable(fd_, deadline)) {
    const ssize_t got = ::recv(fd_, sink, sizeof sink, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
  }
  return false;
}

}  // namespace quorv::testing

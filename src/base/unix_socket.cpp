/*
 * Opens both ends of a Unix stream socket and moves bounded text over them with blocking calls.
 * listen_unix checks the path, removes a dead socket through clear_stale, then binds and listens;
 * connect_unix serves clients and is also the probe that clear_stale relies on. Both hand the
 * caller an open descriptor to close. The read and write helpers take any connected one, and give
 * up on a silent peer only if set_socket_timeout ran on it first.
 */
#include "base/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorv {
namespace {

constexpr int kBacklog = 16;
constexpr std::size_t kReadChunk = 4096;

std::optional<sockaddr_un> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The size test keeps a byte for the terminating zero: with Linux's 108-byte sun_path, 107
  // characters fit and 108 are refused.
  if (text.empty() || text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// A live listener sees this probe as a connection that closes at once.
bool connects(const std::filesystem::path& path) {
  const int fd = connect_unix(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Clears the way for bind: only a socket nobody answers on may go.
Result<void> clear_stale(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? Result<void>::ok() : Result<void>::failure(std::strerror(errno));
  }
  if (!S_ISSOCK(info.st_mode)) return Result<void>::failure("existe e não é um socket");
  if (connects(path)) return Result<void>::failure("outro processo atende nele");
  if (::unlink(path.c_str()) != 0) return Result<void>::failure(std::strerror(errno));
  return Result<void>::ok();
}

// `error` is already text when close runs, so close cannot change the reason reported.
Result<int> failed(int fd, std::string error) {
  if (fd >= 0) ::close(fd);
  return Result<int>::failure(std::move(error));
}

}  // namespace

Result<int> listen_unix(const std::filesystem::path& path) {
  const std::optional<sockaddr_un> address = address_of(path);
  if (!address) return failed(-1, "caminho longo demais para um socket");
  if (const Result<void> cleared = clear_stale(path); cleared.failed()) return failed(-1, cleared.reason());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(fd, std::strerror(errno));
  // The socket file is born 0600: changing its mode after bind would leave
  // a moment in which any local user could connect. bind never follows a
  // symbolic link; whatever appeared since the check above makes it fail.
  const mode_t previous = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  const int bind_error = errno;
  ::umask(previous);
  if (bound != 0) return failed(fd, std::strerror(bind_error));
  if (::listen(fd, kBacklog) != 0) return failed(fd, std::strerror(errno));
  return Result<int>::found(fd);
}

int connect_unix(const std::filesystem::path& path) {
  const std::optional<sockaddr_un> address = address_of(path);
  if (!address) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    // close may overwrite the errno that the caller is to read.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void set_socket_timeout(int fd, std::chrono::milliseconds timeout) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // 1500 ms becomes 1,500,000 µs, split into 1 s and 500,000 µs. Zero would mean waiting without
  // limit. The limit holds for each recv or send, not for a whole loop of them.
  const timeval tv{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error; without it SIGPIPE would by default end the
    // process. send may take only part of the data, so the loop goes on with the rest.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// With a cap of 5, "abcd" and its line feed pass, while five bytes without a line feed end the
// loop and return nothing.
std::optional<std::string> read_line(int fd, std::size_t cap) {
  std::string line;
  // Byte by byte: nothing past the line feed may be taken from the peer.
  for (char c = 0; line.size() < cap;) {
    const ssize_t got = ::recv(fd, &c, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return std::nullopt;
}

std::optional<std::string> read_to_end(int fd, std::size_t cap) {
  std::string all;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return all;
    all.append(chunk, static_cast<std::size_t>(got));
    // Checked after the append, so exactly `cap` bytes pass and the text held can exceed it by at
    // most one chunk.
    if (all.size() > cap) return std::nullopt;
  }
}

std::optional<unsigned> peer_uid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return static_cast<unsigned>(credentials.uid);
}

}  // namespace quorv

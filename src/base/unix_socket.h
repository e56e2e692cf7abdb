// Local stream sockets for the admin console: a listener only the server's
// own user can reach, a client end, and bounded reads and writes.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorv {

// Listens at the path with mode 0600. A stale socket left there by an earlier
// run is removed first; anything else at the path (a file, a symbolic link,
// a socket some live process still serves) is left alone and refused. Sets
// the process umask for a moment: main thread, before other threads create
// files. The descriptor, or why not.
Result<int> listen_unix(const std::filesystem::path& path);

// A connected socket, or -1 (errno tells why).
int connect_unix(const std::filesystem::path& path);

// Every later read and write on the socket gives up after the timeout.
// The user id of the process at the other end of a connected Unix socket,
// as the kernel recorded it at connect time; nothing when it cannot tell.
std::optional<unsigned> peer_uid(int fd);

void set_socket_timeout(int fd, std::chrono::milliseconds timeout);

// Writes all of the data; false when the peer is gone or the write times out.
bool write_all(int fd, std::string_view data);

// One line, without its line feed. Nothing when the peer stops or the
// timeout passes before a line feed, or when `cap` bytes (line feed
// included) come without one.
std::optional<std::string> read_line(int fd, std::size_t cap);

// Everything until the peer closes; nothing on a timeout, an error or more
// than `cap` bytes.
std::optional<std::string> read_to_end(int fd, std::size_t cap);

}  // namespace quorv

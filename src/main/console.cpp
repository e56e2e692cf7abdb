/*
 * Sends each line straight to standard output or error, both under one mutex so lines from
 * different threads do not mix.
 */
#include "main/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace quorv {
namespace {

std::mutex& console_mutex() {
  static std::mutex m;
  return m;
}

void write_line(int fd, std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::lock_guard lock(console_mutex());
  std::string_view rest = whole;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    // A signal that interrupts the write is retried; after another error the rest of the line is
    // dropped without a report.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void console_out(std::string_view line) { write_line(STDOUT_FILENO, line); }
void console_err(std::string_view line) { write_line(STDERR_FILENO, line); }

}  // namespace quorv

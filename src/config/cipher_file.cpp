// Reading a deployed cipher table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "config/cipher_file.h"

namespace quorv {
namespace {

std::string size_error(std::size_t size) {
  return fmt::format("tamanho {} bytes, esperado {}", size, kCipherTableSize);
}

// Reads exactly bytes.size() bytes; a shorter file reports how much it held.
bool read_table(int fd, CipherTable::Bytes& bytes, std::string& error) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) {
      error = size_error(got);
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool load_cipher_table(const std::filesystem::path& path, CipherTable& table, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    table = default_cipher_table();
    return true;
  }
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  CipherTable::Bytes bytes{};
  bool ok = false;
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "não é um arquivo comum";
  } else if (static_cast<std::size_t>(st.st_size) != kCipherTableSize) {
    error = size_error(static_cast<std::size_t>(st.st_size));
  } else {
    ok = read_table(fd, bytes, error);
  }
  ::close(fd);
  if (ok) table = CipherTable(bytes);
  return ok;
}

}  // namespace quorv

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

// Reads exactly a table's bytes; a shorter file reports how much it held.
Result<CipherTable> read_table(int fd) {
  CipherTable::Bytes bytes{};
  std::size_t got = 0;
  // read may return less than asked: 300 bytes, say, then the remaining 212 of 512.
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Result<CipherTable>::failure(std::strerror(errno));
    // The end came early although the size had matched, as when the file shrinks after fstat;
    // `got` tells how much there was.
    if (n == 0) return Result<CipherTable>::failure(size_error(got));
    got += static_cast<std::size_t>(n);
  }
  return Result<CipherTable>::found(CipherTable(bytes));
}

Result<CipherTable> read_open_table(int fd) {
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked is the one read even if the name
  // is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return Result<CipherTable>::failure(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Result<CipherTable>::failure("não é um arquivo comum");
  // Catches longer files too, which read_table would cut without notice: 600 bytes are refused.
  if (static_cast<std::size_t>(st.st_size) != kCipherTableSize) {
    return Result<CipherTable>::failure(size_error(static_cast<std::size_t>(st.st_size)));
  }
  return read_table(fd);
}

}  // namespace

Result<CipherTable> load_cipher_table(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only absence selects the default. A table that exists but cannot be opened is an error, so it
  // is not silently replaced.
  if (fd < 0 && errno == ENOENT) return Result<CipherTable>::found(default_cipher_table());
  if (fd < 0) return Result<CipherTable>::failure(std::strerror(errno));
  Result<CipherTable> table = read_open_table(fd);
  ::close(fd);
  return table;
}

}  // namespace quorv

/*
 * Checks the secret files for read permission granted to other users and returns warnings without
 * changing any mode.
 */
#include "config/secret_files.h"

#include <sys/stat.h>

#include <fmt/format.h>

namespace quorv {

Warnings secret_file_warnings(const std::filesystem::path& dir) {
  Warnings warnings;
  for (const std::string_view name : {kCipherFileName, kMasterFileName}) {
    struct stat info {};
    // A failed stat skips the file; otherwise mode 0644 warns and 0640 passes.
    if (::stat((dir / name).c_str(), &info) != 0 || (info.st_mode & S_IROTH) == 0) continue;
    warnings.push_back(fmt::format("AVISO: {} pode ser lido por qualquer usuário (modo {:04o}) — use chmod {:04o}", name,
                                   info.st_mode & 07777, kSecretFileMode));
  }
  return warnings;
}

}  // namespace quorv

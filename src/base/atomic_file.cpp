#include "base/atomic_file.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/file_system.h"

namespace quorv {
namespace {

// Temporaries share their folder with files named after accounts, characters
// and exports. A stored name is a 16-byte text field, at most 48 bytes once
// decoded, plus ".xml"; 75 bytes of random name can never be one of them,
// nor the temporary of another writer.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  std::array<char, 2 * random.size() + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  return path.parent_path() / (std::string(kOwnPrefix) + "tmp-" + hex.data());
}

// Writes the data to a temporary beside `path`, then lets `install` give it
// its final name; with Flush::kYes the data is on disk before the name and
// the name after. The temporary never outlives the call.
template <typename Install>
Result<void> write_through_temporary(FileSystem& fs, const std::filesystem::path& path, std::string_view data,
                                     Flush flush, Install install) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    if (Result<void> made = fs.create_folders(folder); made.failed()) return made;
  }
  const std::filesystem::path tmp = temporary_beside(path);
  Result<void> installed = fs.write_file(tmp, data, flush);
  if (installed.is_ok()) installed = install(tmp);
  // The temporary is gone after a rename; after a failure its removal is
  // tidying only, and the failure reported is the step's that failed.
  (void)fs.remove(tmp);
  if (installed.failed() || flush == Flush::kNo) return installed;
  // The new name is durable only once its folder is flushed: a failure
  // there is a failure of the whole write.
  return fs.flush_folder(folder.empty() ? "." : folder);
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view data) {
  return write_file_atomic(*posix_file_system(), path, data);
}

Result<void> write_file_atomic(FileSystem& fs, const std::filesystem::path& path, std::string_view data) {
  return write_through_temporary(fs, path, data, Flush::kYes, [&](const auto& tmp) { return fs.rename(tmp, path); });
}

Result<void> replace_file_unflushed(FileSystem& fs, const std::filesystem::path& path, std::string_view data) {
  return write_through_temporary(fs, path, data, Flush::kNo, [&](const auto& tmp) { return fs.rename(tmp, path); });
}

Result<void> create_file_atomic(FileSystem& fs, const std::filesystem::path& path, std::string_view data) {
  return write_through_temporary(fs, path, data, Flush::kYes, [&](const auto& tmp) { return fs.link(tmp, path); });
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  return posix_file_system()->read_file(path);
}

}  // namespace quorv

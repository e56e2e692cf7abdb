#include "imports/import_files.h"

#include <system_error>

#include "base/file_system.h"

namespace quorv {
namespace {

constexpr std::string_view kImportExtension = "txt";

}  // namespace

bool is_import_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == kImportExtension;
}

std::vector<std::filesystem::path> list_import_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (is_import_file_name(it->path().filename().string())) files.push_back(it->path());
  }
  return files;
}

std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

void remove_import_file(const std::filesystem::path& file) { static_cast<void>(posix_file_system()->remove(file)); }

void move_to_err(const std::filesystem::path& file) {
  // A refused ImportUser or ImportPass file holds a password.
  const auto fs = private_file_system();
  const std::filesystem::path to = err_path(file);
  if (!fs->create_folders(to.parent_path())) return;
  static_cast<void>(fs->rename(file, to));
}

std::filesystem::path err_path(const std::filesystem::path& file) { return file.parent_path() / "err" / file.filename(); }

}  // namespace quorv

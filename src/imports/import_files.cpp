#include "imports/import_files.h"

#include <cerrno>

#include "base/text.h"
#include "base/text_file.h"

namespace quorv {
namespace {

constexpr std::string_view kImportExtension = "txt";

// Why the step failed on the path; the seam's call set errno.
Result<void> failed_on(const std::filesystem::path& path) { return Result<void>::failure(write_failure_text(path)); }

}  // namespace

bool is_import_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == kImportExtension;
}

std::vector<std::filesystem::path> list_import_files(FileSystem& fs, const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  const Result<std::vector<std::string>> names = fs.list_folder(folder);
  if (!names) return files;
  for (const std::string& name : *names) {
    if (is_import_file_name(name) && fs.kind(folder / name) == EntryKind::kOther) files.push_back(folder / name);
  }
  return files;
}

std::optional<std::string> read_import_text(FileSystem& fs, const std::filesystem::path& file) {
  Result<std::string> read = fs.read_file(file);
  if (!read) return std::nullopt;
  return as_text(std::move(*read));
}

std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

Result<void> remove_import_file(FileSystem& fs, const std::filesystem::path& file) {
  errno = 0;
  if (!fs.remove(file)) return failed_on(file);
  errno = 0;
  if (!fs.flush_folder(file.parent_path())) return failed_on(file.parent_path());
  return Result<void>::ok();
}

Result<void> move_to_err(FileSystem& fs, const std::filesystem::path& file) {
  const std::filesystem::path to = err_path(file);
  errno = 0;
  if (!fs.create_folders(to.parent_path())) return failed_on(to.parent_path());
  errno = 0;
  if (!fs.rename(file, to)) return failed_on(file);
  // The new name first: should the power go between the two, the file is
  // in both folders rather than in neither.
  for (const std::filesystem::path& folder : {to.parent_path(), file.parent_path()}) {
    errno = 0;
    if (!fs.flush_folder(folder)) return failed_on(folder);
  }
  return Result<void>::ok();
}

std::filesystem::path err_path(const std::filesystem::path& file) { return file.parent_path() / "err" / file.filename(); }

}  // namespace quorv

/*
 * Finds, reads and disposes of the files in an import folder. A listed file is read as text, its
 * first line is cut out for the caller to apply, and the file is then either removed or moved to
 * err. Both ways out change the folder first and flush it after, handing back the first failure.
 */
#include "imports/import_files.h"

#include "base/text.h"
#include "base/text_file.h"

namespace quorv {
namespace {

constexpr std::string_view kImportExtension = "txt";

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
    // The name is tested first, so the file system is asked about the kind of matching entries
    // only.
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
  // Unlike in split_lines, the carriage return goes even when no line feed follows it.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

Result<void> remove_import_file(FileSystem& fs, const std::filesystem::path& file) {
  if (Result<void> removed = fs.remove(file); removed.failed()) return removed;
  // A failure here comes after the removal: the file is already gone from the folder, though not
  // yet durably.
  return fs.flush_folder(file.parent_path());
}

Result<void> move_to_err(FileSystem& fs, const std::filesystem::path& file) {
  const std::filesystem::path to = err_path(file);
  if (Result<void> made = fs.create_folders(to.parent_path()); made.failed()) return made;
  // A failure up to and including the rename is returned before any flush is tried.
  if (Result<void> moved = fs.rename(file, to); moved.failed()) return moved;
  // The new name first: should the power go between the two, the file is
  // in both folders rather than in neither.
  for (const std::filesystem::path& folder : {to.parent_path(), file.parent_path()}) {
    // Stops at the first failed flush, with the file already under its new name, so a failed
    // result does not mean it is still in the import folder.
    if (Result<void> flushed = fs.flush_folder(folder); flushed.failed()) return flushed;
  }
  return Result<void>::ok();
}

std::filesystem::path err_path(const std::filesystem::path& file) { return file.parent_path() / "err" / file.filename(); }

}  // namespace quorv

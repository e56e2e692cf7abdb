// The files operators drop into the import folders: which entries count,
// what is read from them, and where they go once handled. Every call goes
// through the file-system seam, so a fault there is seen and reported, and
// tests can inject one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"
#include "base/result.h"

namespace quorv {

// True when the name ends in "txt", exactly in lower case, after a last dot
// that is not its first character: a.txt counts; .txt, a.TXT, a.txt.bak not.
bool is_import_file_name(std::string_view name);

// The import files of the folder, in the order the listing gives them. A
// missing or unreadable folder gives none.
std::vector<std::filesystem::path> list_import_files(FileSystem& fs, const std::filesystem::path& folder);

// The file's text without a leading byte order mark; none when it cannot be
// read or is not UTF-8.
std::optional<std::string> read_import_text(FileSystem& fs, const std::filesystem::path& file);

// The text up to the first line feed, without one carriage return at its end.
std::string_view first_line(std::string_view text);

// Removes the file and flushes its folder, so the removal survives a power
// cut: until it has, the file may come back and must not be applied again.
Result<void> remove_import_file(FileSystem& fs, const std::filesystem::path& file);

// Into the folder "err" beside the file (created with its parents), under
// the same name, replacing a file of that name already there; both folders
// flushed.
Result<void> move_to_err(FileSystem& fs, const std::filesystem::path& file);
// Where move_to_err puts the file.
std::filesystem::path err_path(const std::filesystem::path& file);

}  // namespace quorv

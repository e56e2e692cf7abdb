// The files operators drop into the import folders: which entries count,
// what is read from them, and where they go once handled. Every failure here
// is absorbed; a file that cannot be moved or removed is simply seen again on
// a later pass.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quorv {

// True when the name ends in "txt", exactly in lower case, after a last dot
// that is not its first character: a.txt counts; .txt, a.TXT, a.txt.bak not.
bool is_import_file_name(std::string_view name);

// The import files of the folder, in the order the listing gives them. A
// missing or unreadable folder gives none.
std::vector<std::filesystem::path> list_import_files(const std::filesystem::path& folder);

// The text up to the first line feed, without one carriage return at its end.
std::string_view first_line(std::string_view text);

void remove_import_file(const std::filesystem::path& file);

// Into the folder "err" beside the file (created with its parents), under
// the same name, replacing a file of that name already there.
void move_to_err(const std::filesystem::path& file);
// Where move_to_err puts the file.
std::filesystem::path err_path(const std::filesystem::path& file);

}  // namespace quorv

// The one way the server replaces a file: write a temporary beside the
// target, flush it to disk, rename it over the target, flush the folder. A
// reader only ever sees the old or the new whole file.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorv {

// Creates missing parent folders (0777 before umask). Returns false on any
// failure, leaving the target as it was.
[[nodiscard]] bool write_file_atomic(const std::filesystem::path& path, std::string_view data);

// Reads a whole regular file; false when it is missing or unreadable.
[[nodiscard]] bool read_whole_file(const std::filesystem::path& path, std::string& out);

}  // namespace quorv

// The one way the server replaces a file: write a temporary beside the
// target, flush it to disk, rename it over the target, flush the folder. A
// reader only ever sees the old or the new whole file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorv {

class FileSystem;

// Every name the server gives a file of its own beside the operators' files
// (temporaries, markers, staging folders) starts with this; operators' files
// never do, so walks over the working directory can tell them apart.
inline constexpr std::string_view kOwnPrefix = ".quorv-";

// Creates missing parent folders (with the file system's permission bits;
// the overload without one uses posix_file_system()). Any failure, with the
// reason of the step that failed, leaves the target as it was.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view data);
Result<void> write_file_atomic(FileSystem& fs, const std::filesystem::path& path, std::string_view data);

// The same whole-file replacement with no flush at all: a reader sees the
// old or the new file, but after a power cut the new one may be empty. For a
// write whose failure must be known at once and whose flush comes later.
Result<void> replace_file_unflushed(FileSystem& fs, const std::filesystem::path& path, std::string_view data);

// Like write_file_atomic, but only when nothing at all exists at the path
// yet: the test and the creation are one step, so two writers can never both
// believe they created the file.
Result<void> create_file_atomic(FileSystem& fs, const std::filesystem::path& path, std::string_view data);

// Reads a whole regular file.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace quorv

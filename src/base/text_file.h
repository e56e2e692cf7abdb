// Reading the operator's text files: configuration, the guild list and the
// shop. They are optional and hand-edited, so every reader here treats a bad
// file as absent and a bad line as not there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv {

// The whole file, or nothing when it is missing, unreadable or not valid
// UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// The first of the files that can be read, in order.
std::optional<std::string> read_first_text_file(std::initializer_list<std::filesystem::path> paths);

// The trimmed lines that are neither empty nor comments (first character
// '#').
std::vector<std::string_view> data_lines(std::string_view text);

// The comma-separated fields of a line, each trimmed; empty fields are kept.
std::vector<std::string_view> split_fields(std::string_view line);

}  // namespace quorv

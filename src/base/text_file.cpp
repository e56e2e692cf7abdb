#include "base/text_file.h"

#include "base/atomic_file.h"
#include "base/text.h"

namespace quorv {

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::string text;
  if (!read_whole_file(path, text) || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> read_first_text_file(std::initializer_list<std::filesystem::path> paths) {
  for (const auto& path : paths) {
    if (auto text = read_text_file(path)) return text;
  }
  return std::nullopt;
}

std::vector<std::string_view> data_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (const std::string_view line : split_lines(text)) {
    const std::string_view trimmed = trim(line);
    if (!trimmed.empty() && trimmed.front() != '#') lines.push_back(trimmed);
  }
  return lines;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    fields.push_back(trim(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

}  // namespace quorv

/*
 * Turns file bytes into checked text and then into lines and fields. Text passes as_text first,
 * which refuses invalid UTF-8 and drops the byte-order mark; the line and field splitters then
 * return views into it, so the text must be kept as long as they are used.
 */
#include "base/text_file.h"

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/text.h"

namespace quorv {

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  // Absent and failed reads both end as nothing here; the reason is not passed on.
  Result<std::string> read = read_whole_file(path);
  if (!read) return std::nullopt;
  return as_text(std::move(*read));
}

std::optional<std::string> as_text(std::string bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  if (bytes.starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
  return bytes;
}

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::optional<TextFile> read_first_text_file(std::initializer_list<std::filesystem::path> paths,
                                             const TextReader& read) {
  for (const auto& path : paths) {
    // An empty file still counts as read and ends the search; one with invalid UTF-8 is passed
    // over under the default reader.
    if (auto text = read(path)) return TextFile{path, std::move(*text)};
  }
  return std::nullopt;
}

std::vector<TextLine> numbered_lines(std::string_view text) {
  std::vector<TextLine> lines;
  std::size_t number = 0;
  for (const std::string_view line : split_lines(text)) lines.push_back({++number, line});
  return lines;
}

std::vector<TextLine> data_lines(std::string_view text) {
  std::vector<TextLine> lines;
  for (const TextLine& line : numbered_lines(text)) {
    const std::string_view trimmed = trim(line.text);
    if (!trimmed.empty() && trimmed.front() != '#') lines.push_back({line.number, trimmed});
  }
  return lines;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    // Without a comma, substr takes the whole rest. "a,,b" gives three fields, and an empty line
    // gives one empty field.
    fields.push_back(trim(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

void warn_at(Warnings* warnings, const std::filesystem::path& file, std::size_t line, std::string_view what) {
  if (warnings != nullptr) warnings->push_back(fmt::format("AVISO: {} linha {}: {}", shown_path(file), line, what));
}

std::string shown_path(const std::filesystem::path& path) {
  std::string shown = path.lexically_normal().generic_string();
  if (shown.starts_with("./")) shown.erase(0, 2);
  return shown;
}

}  // namespace quorv

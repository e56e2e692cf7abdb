// Reading the operator's text files: configuration, the guild list, the shop
// and the import files. They are optional and hand-edited, so every reader
// here treats a bad file as absent; a bad line is left out, and the readers
// of configuration say so in a warning naming the file, the line and the
// value.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv {

// The whole file, or nothing when it is missing, unreadable or not valid
// UTF-8. A byte-order mark at its start is dropped: editors on other systems
// add one, and it would otherwise become part of the first line's first word
// (an account name starting with an invisible U+FEFF).
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// The bytes as read_text_file answers them: nothing when they are not valid
// UTF-8, else without a leading byte-order mark.
std::optional<std::string> as_text(std::string bytes);

// UTF-8's byte-order mark, which readers of hand-edited files skip.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text without a byte-order mark at its start, as read_text_file gives it.
std::string_view without_byte_order_mark(std::string_view text);

struct TextFile {
  std::filesystem::path path;  // the one that was read
  std::string text;
};

// How a file's text is had, as read_text_file answers it. The server's own
// shared files (Config.txt, guilds.txt, Donate.txt) are read through the
// store, which sees changes still on their way into the files.
using TextReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The first of the files that can be read, in order.
std::optional<TextFile> read_first_text_file(std::initializer_list<std::filesystem::path> paths,
                                             const TextReader& read = read_text_file);

// One line with its number in the file (the first line is 1).
struct TextLine {
  std::size_t number;
  std::string_view text;
};

// Every line, numbered, split as split_lines does.
std::vector<TextLine> numbered_lines(std::string_view text);

// The trimmed lines that are neither empty nor comments (first character
// '#').
std::vector<TextLine> data_lines(std::string_view text);

// The comma-separated fields of a line, each trimmed; empty fields are kept.
std::vector<std::string_view> split_fields(std::string_view line);

// Warnings about configuration values replaced by a default or skipped, as
// the console lines start-up prints: "AVISO: <file> linha <n>: <what>".
using Warnings = std::vector<std::string>;

// Appends the warning when the caller wants warnings (`warnings` not null).
void warn_at(Warnings* warnings, const std::filesystem::path& file, std::size_t line, std::string_view what);

// The path as an operator would type it from the working folder.
std::string shown_path(const std::filesystem::path& path);

}  // namespace quorv

#include "config/server_config.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text_file.h"
#include "base/atomic_file.h"
#include "base/text.h"

namespace quorv {
namespace {

// Only the low 16 bits of the port would reach the socket, so a larger value
// would listen somewhere the operator never asked for: such a value falls
// back to the default like any other bad one.
std::uint32_t port_from(std::string_view value) {
  return static_cast<std::uint32_t>(parse_unsigned(value, 65535).value_or(kDefaultPort));
}

}  // namespace

ServerAddress read_server_ip(const std::filesystem::path& dir) {
  ServerAddress address;
  const auto text = read_text_file(dir / "serverip.txt");
  if (!text) return address;
  for (const std::string_view line : data_lines(*text)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    if (key == "IP") {
      address.configuredAddress = value;
    } else if (key == "Porta") {
      address.port = port_from(value);
    }
  }
  return address;
}

ServerList read_server_list(const std::filesystem::path& dir) {
  ServerList list;
  const auto text = read_first_text_file({dir / "serverlist.txt", dir / "../../serverlist.txt"});
  if (!text) return list;
  for (const std::string_view line : split_lines(*text)) {
    const auto tokens = split_whitespace(line);
    if (tokens.size() < 3) continue;
    const auto row = parse_unsigned(tokens[0], list.size() - 1);
    const auto column = parse_unsigned(tokens[1], list[0].size() - 1);
    if (!row || !column) continue;
    list[*row][*column] = tokens[2];
  }
  return list;
}

ConfigValues read_config_txt(const std::filesystem::path& dir) {
  ConfigValues values;
  const auto text = read_text_file(dir / "Config.txt");
  if (!text) return values;
  for (const std::string_view line : split_lines(*text)) {
    const auto tokens = split_whitespace(line);
    if (tokens.size() < 2) continue;
    const auto value = parse_i32(tokens[1]);
    if (!value) continue;
    if (tokens[0] == "Sapphire") {
      values.sapphire = static_cast<std::int32_t>(std::max<std::int64_t>(*value, 0));
    } else if (tokens[0] == "LastSeal") {
      values.lastSeal = static_cast<std::int32_t>(*value);
    }
  }
  return values;
}

bool write_config_txt(const std::filesystem::path& dir, const ConfigValues& values) {
  const std::string text = fmt::format("Sapphire {}\r\nLastSeal {}\r\n", static_cast<std::uint32_t>(values.sapphire),
                                       values.lastSeal);
  return write_file_atomic(dir / "Config.txt", text);
}

}  // namespace quorv

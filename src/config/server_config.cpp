/*
 * Reads the settings files into plain structs and renders Config.txt back to text. Each reader
 * starts from a struct of defaults, returns it untouched when its file cannot be read, and
 * otherwise applies the lines in order, so a later line for the same setting or cell replaces an
 * earlier one. Bad lines become warnings and reading goes on; the exception is a bad login lock,
 * which is recorded as a refusal in the result. Nothing here stops the server or writes a file:
 * both are left to the caller.
 */
#include "config/server_config.h"

#include <arpa/inet.h>

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"

namespace quorv {
namespace {

// Only the low 16 bits of the port would reach the socket, so a larger value
// would listen somewhere the operator never asked for, and port 0 would
// listen on one the kernel picks, where no game server looks: such values
// fall back to the default like any other bad one.
std::optional<std::uint32_t> port_from(std::string_view value) {
  const auto port = parse_unsigned(value, 65535);
  if (!port || *port == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*port);
}

// Peers and this machine's candidates are dotted IPv4 addresses, compared as
// text: a host name in the list never matches anything.
bool is_ipv4_text(std::string_view address) {
  in_addr parsed{};
  // inet_pton needs a null-terminated string, which a string_view does not promise, hence the
  // copy.
  return ::inet_pton(AF_INET, std::string(address).c_str(), &parsed) == 1;
}

// The cell is stored as written either way; the operator only learns why it
// will not do what he meant.
void warn_about_server_list_cell(const std::filesystem::path& file, const TextLine& line,
                                 const std::vector<std::string_view>& tokens, Warnings* warnings) {
  // The caller has already checked that there are at least three tokens, so tokens[2] exists
  // below.
  if (tokens.size() > 3) {
    warn_at(warnings, file, line.number,
            fmt::format("\"{}\": o que vem depois do endereço é ignorado", line.text));
  }
  if (!is_ipv4_text(tokens[2])) {
    warn_at(warnings, file, line.number,
            fmt::format("\"{}\" não é um endereço IPv4 — nunca coincide com um servidor que conecta nem com esta "
                        "máquina",
                        tokens[2]));
  }
}

// "N JANELA DURAÇÃO", each a whole number in range; nothing when it is not.
std::optional<LoginThrottleRule> throttle_from(std::string_view value) {
  constexpr std::uint64_t kMaxFailures = 1000;
  constexpr std::uint64_t kMaxSeconds = 7 * 86'400;
  const auto tokens = split_whitespace(value);
  if (tokens.size() != 3) return std::nullopt;
  const auto failures = parse_unsigned(tokens[0], kMaxFailures);
  const auto window = parse_unsigned(tokens[1], kMaxSeconds);
  const auto lock = parse_unsigned(tokens[2], kMaxSeconds);
  // Zero is refused because failures == 0 means off: "5 60 300" locks for 300 seconds after 5
  // failures within 60, while "0 60 300" is an invalid line and not a way to turn the lock off.
  if (!failures || !window || !lock || *failures == 0 || *window == 0 || *lock == 0) return std::nullopt;
  return LoginThrottleRule{static_cast<unsigned>(*failures), static_cast<std::int64_t>(*window),
                           static_cast<std::int64_t>(*lock)};
}

void read_server_ip_line(const std::filesystem::path& file, const TextLine& line, ServerAddress& address,
                         Warnings* warnings) {
  // Split at the first '=', so a further one stays in the value.
  const std::size_t equals = line.text.find('=');
  if (equals == std::string_view::npos) {
    return warn_at(warnings, file, line.number, fmt::format("\"{}\" sem '=' — linha ignorada", line.text));
  }
  const std::string_view key = trim(line.text.substr(0, equals));
  const std::string_view value = trim(line.text.substr(equals + 1));
  if (key == "IP") {
    address.configuredAddress = value;
  } else if (key == "Porta") {
    const auto port = port_from(value);
    if (!port) {
      warn_at(warnings, file, line.number,
              fmt::format("Porta={} não é uma porta de 1 a 65535 — usando {}", value, kDefaultPort));
    }
    // A bad port also replaces one set by an earlier Porta line: 5000 followed by 70000 ends at
    // the default.
    address.port = port.value_or(kDefaultPort);
  } else if (key == "BloqueioLogin") {
    const auto rule = throttle_from(value);
    if (!rule) {
      // A later valid line sets the rule but leaves this refusal in place, so the bad line still
      // has to be mended.
      address.refusal = fmt::format(
          "{} linha {}: BloqueioLogin={} não é \"N JANELA DURAÇÃO\" (N de 1 a 1000, segundos de 1 a 604800) — "
          "corrija a linha, ou remova-a para ficar sem bloqueio de login",
          shown_path(file), line.number, value);
    }
    address.loginThrottle = rule.value_or(LoginThrottleRule{});
  } else if (key == "Painel") {
    // Assigned even when parsing fails, so a bad line switches off a panel named earlier.
    address.panel = parse_panel_address(value);
    if (!address.panel) {
      warn_at(warnings, file, line.number,
              fmt::format("Painel={} não é ENDEREÇO:PORTA (IPv4, porta de 1 a 65535) — painel desligado", value));
    }
  } else {
    warn_at(warnings, file, line.number,
            fmt::format("chave desconhecida \"{}\" (as chaves são IP, Porta, BloqueioLogin e Painel) — linha ignorada",
                        key));
  }
}

// Sapphire is never negative; LastSeal is taken as written.
bool set_config_value(ConfigValues& values, std::string_view key, std::int64_t value) {
  if (key == "Sapphire") {
    // Clamped while still 64 bits wide: -5 becomes 0.
    values.sapphire = static_cast<std::int32_t>(std::max<std::int64_t>(value, 0));
  } else if (key == "LastSeal") {
    values.lastSeal = static_cast<std::int32_t>(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<PanelAddress> parse_panel_address(std::string_view text) {
  // The last colon divides address from port. An IPv4 address has none, so a text with two colons
  // leaves one in the address part and inet_pton refuses it.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string address(text.substr(0, colon));
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return std::nullopt;
  const auto port = parse_unsigned(text.substr(colon + 1), 65535);
  if (!port || *port == 0) return std::nullopt;
  return PanelAddress{address, static_cast<std::uint16_t>(*port)};
}

ServerAddress read_server_ip(const std::filesystem::path& dir, Warnings* warnings) {
  ServerAddress address;
  const std::filesystem::path file = dir / "serverip.txt";
  const auto text = read_text_file(file);
  if (!text) return address;
  for (const TextLine& line : data_lines(*text)) read_server_ip_line(file, line, address, warnings);
  return address;
}

ServerList read_server_list(const std::filesystem::path& dir, Warnings* warnings) {
  ServerList list;
  // The two places are alternatives: the cells come from one file and are not merged.
  const auto file = read_first_text_file({dir / "serverlist.txt", dir / "../../serverlist.txt"});
  if (!file) return list;
  // Comment lines fail the number test like any other text; they are only
  // spared the warning.
  for (const TextLine& line : data_lines(file->text)) {
    const auto tokens = split_whitespace(line.text);
    // The token count is tested first so that a short line never indexes past the end of tokens.
    // The limits come from the array itself, so the row and column used below stay inside it if
    // its size changes.
    const auto row = tokens.size() < 3 ? std::nullopt : parse_unsigned(tokens[0], list.size() - 1);
    const auto column = tokens.size() < 3 ? std::nullopt : parse_unsigned(tokens[1], list[0].size() - 1);
    if (!row || !column) {
      warn_at(warnings, file->path, line.number,
              fmt::format("\"{}\" não é \"linha (0-9) coluna (0-4) endereço\" — linha ignorada", line.text));
      continue;
    }
    warn_about_server_list_cell(file->path, line, tokens, warnings);
    list[*row][*column] = tokens[2];
  }
  return list;
}

ConfigValues read_config_txt(const std::filesystem::path& dir, Warnings* warnings, const TextReader& read) {
  ConfigValues values;
  const std::filesystem::path file = dir / "Config.txt";
  const auto text = read(file);
  if (!text) return values;
  for (const TextLine& line : numbered_lines(*text)) {
    // Blank lines are passed over without a warning.
    if (trim(line.text).empty()) continue;
    const auto tokens = split_whitespace(line.text);
    // Tokens after the second are ignored: "Sapphire 10 x" sets 10. A key with no number is
    // reported and leaves the value as it was.
    const auto value = tokens.size() < 2 ? std::nullopt : parse_i32(tokens[1]);
    if (!value) {
      warn_at(warnings, file, line.number,
              fmt::format("\"{}\" não é \"chave número\" — linha ignorada", trim(line.text)));
    } else if (!set_config_value(values, tokens[0], *value)) {
      warn_at(warnings, file, line.number,
              fmt::format("chave desconhecida \"{}\" (as chaves são Sapphire e LastSeal) — linha ignorada e "
                          "descartada na próxima regravação",
                          tokens[0]));
    }
  }
  return values;
}

TextFile render_config_txt(const std::filesystem::path& dir, const ConfigValues& values) {
  // The cast leaves a Sapphire from read_config_txt unchanged, since that is never negative;
  // LastSeal keeps its sign.
  std::string text = fmt::format("Sapphire {}\r\nLastSeal {}\r\n", static_cast<std::uint32_t>(values.sapphire),
                                       values.lastSeal);
  return {dir / "Config.txt", std::move(text)};
}

}  // namespace quorv

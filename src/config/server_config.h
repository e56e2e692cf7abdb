// The configuration files of the working directory: serverip.txt (address
// and port), the server list and Config.txt (Sapphire and LastSeal). All are
// optional; a file that cannot be read leaves the defaults. A value replaced
// by its default or a line skipped is reported in `warnings` (when given),
// for start-up to print and log.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_file.h"
#include "records/limits.h"

namespace quorv {

// Row = server group, column 0 = the database server's address of that row.
using ServerList = std::array<std::array<std::string, 5>, kServerSlots>;

// BloqueioLogin=N JANELA DURAÇÃO: N wrong passwords for one account within
// JANELA seconds lock it for DURAÇÃO seconds. Off (N = 0) unless given.
struct LoginThrottleRule {
  unsigned failures = 0;
  std::int64_t windowSeconds = 0;
  std::int64_t lockSeconds = 0;
  bool enabled() const { return failures != 0; }
};

// Where the operators' panel listens (Painel=ADDRESS:PORT): an IPv4 address.
struct PanelAddress {
  std::string address;
  std::uint16_t port = 0;
  bool is_loopback() const { return address.starts_with("127."); }
};

// The settings of serverip.txt.
struct ServerAddress {
  std::string configuredAddress;  // IP=, empty when not given
  std::uint32_t port = kDefaultPort;
  LoginThrottleRule loginThrottle;
  std::optional<PanelAddress> panel;  // off unless Painel= names one
  // A line the server must not start with until it is mended, and why.
  std::optional<std::string> refusal;
};

// "ADDRESS:PORT" with an IPv4 address and a port from 1 to 65535.
std::optional<PanelAddress> parse_panel_address(std::string_view text);

// The two shared counters kept in Config.txt.
struct ConfigValues {
  std::int32_t sapphire = 0;
  std::int32_t lastSeal = 1;
};

// IP, Porta, BloqueioLogin and Painel from serverip.txt. A BloqueioLogin
// line that cannot be read leaves the lock off and is the refusal: the
// operator asked for a lock, and running without one would leave every
// account open to guessing while he believes it guarded.
ServerAddress read_server_ip(const std::filesystem::path& dir, Warnings* warnings = nullptr);

// The server list from serverlist.txt, else ../../serverlist.txt.
ServerList read_server_list(const std::filesystem::path& dir, Warnings* warnings = nullptr);

// Sapphire and LastSeal from Config.txt.
ConfigValues read_config_txt(const std::filesystem::path& dir, Warnings* warnings = nullptr,
                             const TextReader& read = read_text_file);

// Config.txt as it is written: exactly the Sapphire and LastSeal lines.
TextFile render_config_txt(const std::filesystem::path& dir, const ConfigValues& values);

}  // namespace quorv

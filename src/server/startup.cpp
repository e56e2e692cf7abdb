/*
 * Fills the world from the working directory's files at start-up and works out which server-list
 * row stands for this machine. open_world opens the journal first, reads the rewritten files
 * through the store into a map, and gives load_start_up_files a reader that answers from that map.
 * The probed and configured addresses and loopback then become the candidates for the row lookup.
 * A refusal, a journal that fails to open or an unreadable rewritten file ends start-up before any
 * settings are filled in.
 */
#include "server/startup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include <fmt/format.h>

#include "config/guild_file.h"
#include "config/server_config.h"
#include "config/shop_file.h"
#include "base/activity_log.h"
#include "config/class_templates.h"
#include "records/layout.h"

namespace quorv {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
// Any public IPv4 address will do: connecting a datagram socket only picks
// the route and the local address, nothing is sent.
constexpr const char* kProbeAddress = "8.8.8.8";
constexpr std::uint16_t kProbePort = 80;

sockaddr_in ipv4(const char* address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &sa.sin_addr);
  return sa;
}

// A signal that interrupts the call only repeats it; any other error ends the attempt.
bool connect_retrying(int fd, const sockaddr_in& to) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Binding to the wildcard address leaves the choice to the kernel, the connect makes it choose by
// route, and getsockname reads back the result. The descriptor stays open on every path, for the
// caller to close.
std::optional<std::string> local_address_of(int fd) {
  const sockaddr_in any = ipv4("0.0.0.0", 0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  if (!connect_retrying(fd, ipv4(kProbeAddress, kProbePort))) return std::nullopt;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
  char text[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
  return std::string(text);
}

// The files the server rewrites itself: their values exist nowhere else.
constexpr std::string_view kRewrittenFiles[] = {"Config.txt", "guilds.txt", "Donate.txt"};

}  // namespace

std::string probe_local_address() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kLoopback;
  auto address = local_address_of(fd);
  ::close(fd);
  return address.value_or(kLoopback);
}

// Row order decides, not candidate order: rows "", "B", "A" with candidates "A", "B" give 1. With
// no match row 0 is read regardless, so the list must hold at least one row.
int resolve_server_index(const ServerList& server_list,
                         const std::vector<std::string>& candidates) {
  for (std::size_t row = 0; row < server_list.size(); ++row) {
    const std::string& address = server_list[row][0];
    // A blank row must not match an empty candidate.
    if (address.empty()) continue;
    for (const std::string& candidate : candidates) {
      if (address == candidate) return static_cast<int>(row);
    }
  }
  return server_list[0][0].empty() ? -1 : 0;
}

void load_start_up_files(World& world, const std::filesystem::path& dir, const TextReader& rewritten) {
  Settings& settings = world.settings;
  Warnings warnings;
  const ServerAddress address = read_server_ip(dir, &warnings);
  settings.configuredAddress = address.configuredAddress;
  settings.port = address.port;
  world.loginThrottle.set_rule(address.loginThrottle);
  settings.panel = address.panel;
  settings.serverList = read_server_list(dir, &warnings);
  settings.classTemplates = load_class_templates(dir, warnings);
  world.guilds = read_guild_list(dir, &warnings, rewritten);
  const ConfigValues values = read_config_txt(dir, &warnings, rewritten);
  world.sapphire = values.sapphire;
  world.lastSeal = values.lastSeal;
  // Without a readable result the world keeps the shops it already has.
  if (auto shops = read_shop(dir, &warnings, rewritten)) world.shops = *shops;
  // The readers above share one list, so their warnings come out together, in reading order.
  for (const std::string& warning : warnings) warn_line(WarningKind::kConfiguration, warning);
  if (const LoginThrottleRule& rule = address.loginThrottle; rule.enabled()) {
    log_info("bloqueio de login ligado: {} senhas erradas em {}s travam a conta por {}s", rule.failures,
             rule.windowSeconds, rule.lockSeconds);
  }

  std::vector<std::string> candidates{probe_local_address()};
  if (!settings.configuredAddress.empty()) candidates.push_back(settings.configuredAddress);
  candidates.emplace_back(kLoopback);
  settings.serverIndex = resolve_server_index(settings.serverList, candidates);
  if (settings.serverIndex == -1) warn_line(WarningKind::kConfiguration, "AVISO: ServerIndex não resolvido — exports usarão account-1");
}

Result<Recovery> open_world(World& world, const std::filesystem::path& dir) {
  // Checked before the lock and the journal, so a refused start touches neither. No warning list
  // is passed: load_start_up_files reads the file again and reports them.
  if (const auto refusal = read_server_ip(dir).refusal) return Result<Recovery>::failure(*refusal);
  MutexLock start_up(world.lock);
  Result<Recovery> recovered = world.store.open();
  if (recovered.failed()) return Result<Recovery>::failure(fmt::format("journal.bin: {}", recovered.reason()));
  // The files the server rewrites itself, read once each as the journal
  // leaves them: a change still owed to them must not go back to the older
  // file. One there but unreadable (an I/O error) is not one missing:
  // starting on the defaults would hand out seal numbers again and the
  // periodic rewrite would put the defaults over the file.
  std::map<std::filesystem::path, std::optional<std::string>> rewritten;
  for (const std::string_view name : kRewrittenFiles) {
    Result<std::string> text = world.store.read_shared_file(dir / name);
    if (text.failed()) return Result<Recovery>::failure(fmt::format("{}: {}", name, text.reason()));
    // A missing file is stored as an empty optional, which the reader below returns as it is
    // instead of trying the disk again.
    rewritten[dir / name] = text ? as_text(std::move(*text)) : std::nullopt;
  }
  // Paths match by the same dir / name spelling; one not in the map is read straight from disk.
  load_start_up_files(world, dir, [&rewritten](const std::filesystem::path& path) {
    const auto read = rewritten.find(path);
    return read != rewritten.end() ? read->second : read_text_file(path);
  });
  return recovered;
}

}  // namespace quorv

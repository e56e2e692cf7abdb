// One quorvd under load: the binary started in a working folder of its own,
// and the world the benchmark's game servers play on it. The default run
// drives one; a comparison with another build drives two in turns, each
// with the same world.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_link.h"
#include "bench_player.h"
#include "load_phases.h"
#include "load_server.h"

namespace quorv::bench {

inline constexpr int kMaxLinks = 10;
inline constexpr std::size_t kMaxPlayers = 999;  // client ids 1..999

// The world as the game servers see it: links and their players.
struct World {
  std::vector<std::unique_ptr<BenchLink>> links;
  std::vector<std::vector<BenchPlayer>> players;

  std::size_t acknowledged_total() const;
};

// Players `first_client` .. `first_client + count - 1` of the link.
std::vector<BenchPlayer> players_of(int link, std::uint16_t first_client, std::size_t count);
std::vector<std::string> accounts_of(const std::vector<BenchPlayer>& players);

// A burst of pipelined saves and the server's CPU time over it.
struct SaveBurst {
  std::size_t saves = 0;
  std::size_t probes = 0;
  double seconds = 0;
  std::optional<double> cpuSeconds;  // nothing when /proc could not be read

  double per_second() const { return seconds > 0 ? static_cast<double>(saves) / seconds : 0; }
  // Server CPU seconds per 1,000 requests (saves and their probes).
  std::optional<double> cpu_per_thousand() const;
};

// Logins on link 0 while the other links saved, and the saves they made.
struct BusyLogins {
  LoginRun logins;
  std::size_t saves = 0;
};

class LoadTarget {
 public:
  // The working folder is `root`/work; serverip.txt there names a free port,
  // and the panel's address when `panel_port` is not 0. The console goes to
  // `root`.
  LoadTarget(std::filesystem::path binary, const std::filesystem::path& root, std::uint16_t panel_port = 0);

  const std::filesystem::path& binary() const { return binary_; }
  const std::filesystem::path& work() const { return work_; }
  BenchServer& server() { return server_; }
  World& world() { return world_; }

  // Connects links until there are `count`.
  bool open_links(int count);
  // Creates `players` accounts through ImportUser for each of `links`
  // links, `import_batch` files at a time, connects the links and gives
  // every player a character. False when link 0 has nobody to play.
  bool populate(int links, std::size_t players,
                std::size_t import_batch = std::numeric_limits<std::size_t>::max());
  // Every link saves all its players, `rounds` pipelined rounds; they must
  // be in game.
  SaveBurst save_burst(std::size_t rounds);
  // Link 0 logs its players in and out, for at least `minimum` and until
  // each has logged in once, while every other link's players enter the
  // game and save flat out. Link 0's players must be logged out; nothing
  // with fewer than two links.
  std::optional<BusyLogins> logins_while_saving(std::chrono::seconds minimum, std::chrono::seconds budget);
  // Logs every player of every link out; false when a link did not confirm.
  bool log_out_everyone();

 private:
  std::filesystem::path binary_;
  std::filesystem::path work_;
  std::uint16_t port_;
  BenchServer server_;
  World world_;
};

}  // namespace quorv::bench

/*
 * Sets up one server with its folder, port and world, and runs load phases against it. The
 * constructor writes the configuration but starts nothing; the server has to be started through
 * server() before populate opens the links and prepares the players. Links and player lists are
 * paired by index, and in_parallel hands each index to a worker. Save counts come from the
 * players' acknowledged counters, which run on from phase to phase, so a phase takes the
 * difference of two totals.
 */
#include "load_target.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "support/server_process.h"

namespace quorv::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point started) {
  return std::chrono::duration<double>(Clock::now() - started).count();
}

}  // namespace

std::size_t World::acknowledged_total() const {
  std::size_t total = 0;
  for (const auto& link_players : players) {
    for (const BenchPlayer& p : link_players) total += p.acknowledged;
  }
  return total;
}

// Ids run on from first_client: a first id of 1 and a count of 3 give 1, 2 and 3. The cast keeps
// 16 bits, so the last id must not pass 65535.
std::vector<BenchPlayer> players_of(int link, std::uint16_t first_client, std::size_t count) {
  std::vector<BenchPlayer> players;
  for (std::size_t n = 0; n < count; ++n) {
    const auto client_id = static_cast<std::uint16_t>(first_client + n);
    players.push_back(BenchPlayer{account_name(link, client_id), client_id, {}, 0, 0});
  }
  return players;
}

std::vector<std::string> accounts_of(const std::vector<BenchPlayer>& players) {
  std::vector<std::string> accounts;
  for (const BenchPlayer& p : players) accounts.push_back(p.account);
  return accounts;
}

std::optional<double> SaveBurst::cpu_per_thousand() const {
  if (!cpuSeconds) return std::nullopt;
  // A burst without requests divides by 1 instead of 0. For example, 2 s of CPU over 3,900 saves
  // and 100 probes is 0.5 s per thousand.
  return *cpuSeconds * 1000.0 / static_cast<double>(std::max<std::size_t>(saves + probes, 1));
}

// server_ is built from binary_ and work_, so both must stay declared before it in the class. The
// stream closes when the constructor ends, so serverip.txt is written out before anyone can start
// the server.
LoadTarget::LoadTarget(fs::path binary, const fs::path& root, std::uint16_t panel_port)
    : binary_(std::move(binary)), work_(root / "work"), port_(testing::free_port()), server_(binary_, work_, root) {
  fs::create_directories(work_);
  std::ofstream ip(work_ / "serverip.txt");
  ip << fmt::format("Porta={}\n", port_);
  if (panel_port != 0) ip << fmt::format("Painel=127.0.0.1:{}\n", panel_port);
}

bool LoadTarget::open_links(int count) {
  // Begins at the current size: asking for 4 with 2 open adds links 2 and 3. After a failure the
  // links opened so far stay.
  for (int n = static_cast<int>(world_.links.size()); n < count; ++n) {
    auto link = BenchLink::open(port_, n);
    if (!link) return false;
    world_.links.push_back(std::move(link));
  }
  return true;
}

bool LoadTarget::populate(int links, std::size_t players, std::size_t import_batch) {
  // Player lists are appended while links are only topped up, so this expects an empty world; a
  // second call would leave more lists than links.
  for (int l = 0; l < links; ++l) world_.players.push_back(players_of(l, 1, players));
  std::vector<std::string> accounts;
  for (const auto& link_players : world_.players) {
    for (std::string& a : accounts_of(link_players)) accounts.push_back(std::move(a));
  }
  fmt::print("creating {} accounts through ImportUser\n", accounts.size());
  const auto import_started = Clock::now();
  // A stalled import is reported but does not end the run; the result depends on who is left in
  // link 0's list at the end.
  if (!import_accounts(work_, accounts, kPassword, import_batch)) fmt::print("ImportUser stopped making progress\n");
  fmt::print("  took {:.1f} s\n", seconds_since(import_started));
  if (!open_links(links)) {
    fmt::print("could not open {} connections\n", links);
    return false;
  }
  in_parallel(world_.links.size(), [&](std::size_t l) { prepare_players(*world_.links[l], world_.players[l]); });
  for (std::size_t l = 0; l < world_.players.size(); ++l) {
    fmt::print("connection {}: {} of {} players served\n", l, world_.players[l].size(), players);
  }
  return !world_.players[0].empty();
}

SaveBurst LoadTarget::save_burst(std::size_t rounds) {
  const std::size_t before = world_.acknowledged_total();
  const auto usage_before = read_usage(server_.pid());
  const auto started = Clock::now();
  std::atomic<std::size_t> probes{0};
  in_parallel(world_.links.size(), [&](std::size_t l) {
    for (std::size_t round = 0; round < rounds; ++round) {
      // Counted before the round is tried, so a failed round adds its probe too. A failure ends
      // the rounds of this link only; 4 links with 10 good rounds each make 40 probes.
      ++probes;
      if (!save_round(*world_.links[l], world_.players[l])) break;
    }
  });
  SaveBurst burst{world_.acknowledged_total() - before, probes.load(), seconds_since(started), std::nullopt};
  const auto usage_after = read_usage(server_.pid());
  if (usage_before && usage_after) burst.cpuSeconds = usage_after->cpuSeconds - usage_before->cpuSeconds;
  return burst;
}

std::optional<BusyLogins> LoadTarget::logins_while_saving(std::chrono::seconds minimum, std::chrono::seconds budget) {
  if (world_.links.size() < 2) return std::nullopt;
  // Link 0 is kept for the logins, so worker n drives link n + 1.
  in_parallel(world_.links.size() - 1, [&](std::size_t n) { enter_game(*world_.links[n + 1], world_.players[n + 1]); });
  std::atomic<bool> stop{false};
  // A separate thread lets the savers loop while this one times the logins.
  std::thread savers([&] {
    in_parallel(world_.links.size() - 1, [&](std::size_t n) {
      while (!stop && save_round(*world_.links[n + 1], world_.players[n + 1])) {
      }
    });
  });
  // The savers' first pipelines are on their way before the first sample,
  // and sampling goes on long enough to see the disk busy.
  const std::size_t saved_before = world_.acknowledged_total();
  std::this_thread::sleep_for(100ms);
  const auto started = Clock::now();
  BusyLogins busy;
  // Goes on until the minimum time has passed and there are as many logins as players. A pass
  // without a single login ends it, as the count might never be reached. The budget is checked
  // between passes and each pass is given all of it, so the total can run longer.
  while (Clock::now() - started < minimum || busy.logins.latency.count() < world_.players[0].size()) {
    const LoginRun more = timed_logins(*world_.links[0], world_.players[0], kPassword, budget);
    busy.logins.latency.merge(more.latency);
    busy.logins.failed += more.failed;
    if (more.latency.count() == 0 || Clock::now() - started > budget) break;
  }
  // A saver finishes its current round before it sees the flag, and the join makes sure those
  // saves are in the total.
  stop = true;
  savers.join();
  busy.saves = world_.acknowledged_total() - saved_before;
  return busy;
}

bool LoadTarget::log_out_everyone() {
  std::atomic<bool> all{true};
  // Workers store nothing but false, so their order does not matter, and a failing link does not
  // keep the others from logging out.
  in_parallel(world_.links.size(), [&](std::size_t l) {
    if (!log_out_all(*world_.links[l], world_.players[l])) all = false;
  });
  return all;
}

}  // namespace quorv::bench

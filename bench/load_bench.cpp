// Sizes a world: starts quorvd in a temporary folder, drives it over
// loopback as G game servers with P players each, checks every acknowledged
// save after a restart, and sets the figures beside SQLite and the bare
// loopback round trip.
//
//   load_bench [--connections G] [--players P] [--saves N] [--rounds R] [--binary PATH] [--keep] [--scrape]
//
// The disk's flush latency drifts within minutes, so durable saves are set
// beside SQLite in R rounds that alternate a burst of quorvd saves with the
// same number of SQLite commits, and the report gives the median ratio and
// its spread.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_link.h"
#include "bench_player.h"
#include "load_phases.h"
#include "load_report.h"
#include "load_server.h"
#include "panel_scrape.h"
#include "loopback_echo.h"
#include "sqlite_saves.h"
#include "tool_run.h"
#include "support/server_process.h"

namespace quorv::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMaxLinks = 10;
constexpr std::size_t kMaxPlayers = 999;  // client ids 1..999
constexpr std::size_t kFullWorld = 10'000;
constexpr std::string_view kMasterPassword = "Lb-mestre-42";
constexpr auto kStartTimeout = 10s;
constexpr auto kStopGrace = 5s;
constexpr auto kLoginBudget = 30s;
constexpr auto kBusyMinimum = 5s;
constexpr std::size_t kRelayNotices = 1000;
constexpr auto kRelayBudget = 30s;
constexpr std::size_t kLoopbackTrips = 10'000;
constexpr auto kToolTimeout = 30s;
// Requests in a row to weigh one panel request's CPU in the server.
constexpr int kPanelRequests = 500;

struct Options {
  int links = 4;
  std::size_t players = 400;
  std::size_t saves = 10;
  std::size_t rounds = 5;
  fs::path binary;
  bool keep = false;
  bool scrape = false;  // the panel on, /metrics read once a second
};

std::optional<std::size_t> number_arg(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  options.binary = fs::absolute(fs::path(argv[0])).parent_path() / "quorvd";
  for (int n = 1; n < argc; ++n) {
    const std::string_view arg = argv[n];
    const bool has_value = n + 1 < argc;
    if (arg == "--keep") {
      options.keep = true;
    } else if (arg == "--scrape") {
      options.scrape = true;
    } else if (arg == "--binary" && has_value) {
      options.binary = fs::absolute(argv[++n]);
    } else if ((arg == "--connections" || arg == "--players" || arg == "--saves" || arg == "--rounds") && has_value) {
      const auto value = number_arg(argv[++n]);
      if (!value || *value == 0) return std::nullopt;
      if (arg == "--connections") options.links = static_cast<int>(std::min<std::size_t>(*value, kMaxLinks));
      if (arg == "--players") options.players = std::min(*value, kMaxPlayers);
      if (arg == "--saves") options.saves = *value;
      if (arg == "--rounds") options.rounds = std::max<std::size_t>(*value, 1);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

std::string ms(double micros) { return fmt::format("{:.3f} ms", micros / 1000.0); }
std::string mb(long kb) { return fmt::format("{:.1f} MB", static_cast<double>(kb) / 1024.0); }

// The world as the game servers see it: links and their players.
struct World {
  std::vector<std::unique_ptr<BenchLink>> links;
  std::vector<std::vector<BenchPlayer>> players;
};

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

bool open_links(World& world, std::uint16_t port, int count) {
  for (int n = static_cast<int>(world.links.size()); n < count; ++n) {
    auto link = BenchLink::open(port, n);
    if (!link) return false;
    world.links.push_back(std::move(link));
  }
  return true;
}

// Writes senhamestre.txt with the verifier quorvctl makes from the password
// on its standard input; its format is quorvctl's business.
bool write_master_password(const fs::path& quorvctl, const fs::path& work_dir) {
  return run_tool(quorvctl, "master-hash", fmt::format("{}\n", kMasterPassword), work_dir / "senhamestre.txt",
                  kToolTimeout);
}

class LoadBench {
 public:
  LoadBench(Options options, fs::path root)
      : options_(std::move(options)),
        root_(std::move(root)),
        work_(root_ / "work"),
        port_(testing::free_port()),
        panelPort_(options_.scrape ? testing::free_port() : 0),
        server_(options_.binary, work_, root_) {
    fs::create_directories(work_);
    std::ofstream ip(work_ / "serverip.txt");
    ip << fmt::format("Porta={}\n", port_);
    if (options_.scrape) ip << fmt::format("Painel=127.0.0.1:{}\n", panelPort_);
  }

  int run() {
    const auto loopback = loopback_round_trips(kLoopbackTrips);
    const double loopback_p50 = loopback ? loopback->p50() : 0;
    report_.add({"loopback round trip p50 / p99",
                 loopback ? fmt::format("{} / {}", ms(loopback->p50()), ms(loopback->p99())) : "failed", "-", {}});

    const auto started = server_.start(kStartTimeout);
    report_.add({"start-up to banner, empty folder", started ? ms(static_cast<double>(started->count())) : "no banner",
                 "<= 50 ms", started ? std::optional(started->count() <= 50'000) : std::optional(false)});
    if (!started) return finish();
    std::this_thread::sleep_for(200ms);
    if (const auto usage = read_usage(server_.pid())) {
      report_.add({"idle RSS", mb(usage->rssKb), "<= 16 MB", usage->rssKb <= 16 * 1024});
    }
    if (!prepare_world()) return finish();
    std::optional<Scraper> scraper;
    if (options_.scrape) scraper.emplace(panelPort_);

    const LoginRun idle = timed_logins(*world_.links[0], world_.players[0], kPassword, kLoginBudget);
    login_row("idle login", idle, fmt::format("p50 <= 3x loopback ({})", ms(3 * loopback_p50)),
              idle.latency.count() > 0 && idle.latency.p50() <= 3 * loopback_p50);
    idle_login_p50_ = idle.latency.p50();

    logins_while_saving();
    pipelined_saves();
    relay();
    if (scraper) panel_cost(*scraper);
    quit_all();
    scraper.reset();

    const StopWay way = server_.stop(kStopGrace);
    fmt::print("server stopped: {}\n", way == StopWay::Terminated ? "SIGTERM"
                                       : way == StopWay::Killed   ? "SIGKILL after SIGTERM"
                                                                  : "it had already ended");
    world_.links.clear();
    restart_and_check();
    return finish();
  }

 private:
  bool prepare_world() {
    for (int l = 0; l < options_.links; ++l) world_.players.push_back(players_of(l, 1, options_.players));
    std::vector<std::string> accounts;
    for (const auto& players : world_.players) {
      for (std::string& a : accounts_of(players)) accounts.push_back(std::move(a));
    }
    fmt::print("creating {} accounts through ImportUser\n", accounts.size());
    const auto import_started = Clock::now();
    if (!import_accounts(work_, accounts, kPassword)) fmt::print("ImportUser stopped making progress\n");
    fmt::print("  took {:.1f} s\n", std::chrono::duration<double>(Clock::now() - import_started).count());
    if (!open_links(world_, port_, options_.links)) {
      fmt::print("could not open {} connections\n", options_.links);
      return false;
    }
    in_parallel(world_.links.size(), [&](std::size_t l) { prepare_players(*world_.links[l], world_.players[l]); });
    for (std::size_t l = 0; l < world_.players.size(); ++l) {
      fmt::print("connection {}: {} of {} players served\n", l, world_.players[l].size(), options_.players);
    }
    return !world_.players[0].empty();
  }

  std::size_t acknowledged_total() const {
    std::size_t total = 0;
    for (const auto& players : world_.players) {
      for (const BenchPlayer& p : players) total += p.acknowledged;
    }
    return total;
  }

  void login_row(std::string name, const LoginRun& run, std::string target, std::optional<bool> met) {
    report_.add({fmt::format("{} p50 / p99 ({} logins, {} refused)", name, run.latency.count(), run.failed),
                 fmt::format("{} / {}", ms(run.latency.p50()), ms(run.latency.p99())), std::move(target), met});
  }

  // Link 0 logs in while every other link saves flat out.
  void logins_while_saving() {
    if (world_.links.size() < 2) {
      report_.add({"login p99 while others save", "needs 2 connections", "<= 1 ms", {}});
      return;
    }
    in_parallel(world_.links.size() - 1, [&](std::size_t n) { enter_game(*world_.links[n + 1], world_.players[n + 1]); });
    std::atomic<bool> stop{false};
    std::thread savers([&] {
      in_parallel(world_.links.size() - 1, [&](std::size_t n) {
        while (!stop && save_round(*world_.links[n + 1], world_.players[n + 1])) {
        }
      });
    });
    // The savers' first pipelines are on their way before the first sample,
    // and sampling goes on long enough to see the disk busy.
    const std::size_t saved_before = acknowledged_total();
    std::this_thread::sleep_for(100ms);
    const auto started = Clock::now();
    LoginRun busy;
    while (Clock::now() - started < kBusyMinimum || busy.latency.count() < world_.players[0].size()) {
      const LoginRun more = timed_logins(*world_.links[0], world_.players[0], kPassword, kLoginBudget);
      busy.latency.merge(more.latency);
      busy.failed += more.failed;
      if (more.latency.count() == 0 || Clock::now() - started > kLoginBudget) break;
    }
    stop = true;
    savers.join();
    fmt::print("while link 0 logged in, the others had {} saves acknowledged\n", acknowledged_total() - saved_before);
    login_row("login while others save", busy, "p99 <= 1 ms", busy.latency.count() > 0 && busy.latency.p99() <= 1000);
  }

  struct SaveBurst {
    std::size_t saves = 0;
    std::size_t probes = 0;
    double seconds = 0;
    double per_second() const { return seconds > 0 ? static_cast<double>(saves) / seconds : 0; }
  };

  // Every link saves all its players, `options_.saves` pipelined rounds.
  SaveBurst save_burst() {
    const std::size_t before = acknowledged_total();
    const auto started = Clock::now();
    std::atomic<std::size_t> probes{0};
    in_parallel(world_.links.size(), [&](std::size_t l) {
      for (std::size_t round = 0; round < options_.saves; ++round) {
        ++probes;
        if (!save_round(*world_.links[l], world_.players[l])) break;
      }
    });
    return {acknowledged_total() - before, probes.load(), std::chrono::duration<double>(Clock::now() - started).count()};
  }

  // quorvd and SQLite in turns, the same number of saves each, the server
  // idle while SQLite runs.
  void alternating_rounds(const SaveBurst& first) {
    std::vector<double> ratios;
    SaveBurst burst = first;
    for (std::size_t round = 0; round < options_.rounds; ++round) {
      if (round > 0) burst = save_burst();
      // A database of its own each round, as the first one was.
      const fs::path folder = root_ / fmt::format("sqlite-{}", round + 1);
      fs::create_directories(folder);
      const auto sqlite =
          sqlite_account_saves(folder, options_.players * options_.links, std::max<std::size_t>(burst.saves, 1000));
      if (!sqlite || sqlite->per_second() <= 0) break;
      ratios.push_back(burst.per_second() / sqlite->per_second());
      fmt::print("round {}: quorvd {:.0f} saves/s, SQLite WAL+FULL {:.0f} /s, {:.2f}x\n", round + 1,
                 burst.per_second(), sqlite->per_second(), ratios.back());
    }
    if (ratios.empty()) {
      report_.add({"durable saves/s vs SQLite WAL+FULL", "SQLite failed", ">= 3x", {}});
      return;
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    report_.add({fmt::format("durable saves/s vs SQLite WAL+FULL, median of {} alternating rounds (spread)",
                             sorted.size()),
                 fmt::format("{:.2f}x ({:.2f}x to {:.2f}x)", median, sorted.front(), sorted.back()), ">= 3x",
                 median >= 3});
  }

  void pipelined_saves() {
    enter_game(*world_.links[0], world_.players[0]);
    const auto usage_before = read_usage(server_.pid());
    const SaveBurst burst = save_burst();
    const auto usage_after = read_usage(server_.pid());
    const std::size_t saves = burst.saves;
    const std::size_t probes = burst.probes;
    const double seconds = burst.seconds;
    fmt::print("pipelined saves: {} acknowledged in {:.2f} s\n", saves, seconds);
    if (usage_before && usage_after) {
      const std::size_t requests = saves + probes;
      const double per_thousand = (usage_after->cpuSeconds - usage_before->cpuSeconds) * 1000.0 /
                                  static_cast<double>(std::max<std::size_t>(requests, 1));
      report_.add({fmt::format("server CPU per 1,000 requests, save phase ({} requests)", requests),
                   fmt::format("{:.3f} s", per_thousand), "<= 0.15 s", requests > 0 && per_thousand <= 0.15});
    }
    alternating_rounds(burst);
  }

  void relay() {
    if (world_.links.size() < 2) {
      report_.add({"relay to another connection p50 / p99", "needs 2 connections", "p99 <= 1 ms", {}});
      return;
    }
    const LatencySamples relayed = relay_notices(*world_.links[0], *world_.links[1], kRelayNotices, kRelayBudget);
    report_.add({fmt::format("relay to another connection p50 / p99 ({} notices)", relayed.count()),
                 fmt::format("{} / {}", ms(relayed.p50()), ms(relayed.p99())), "p99 <= 1 ms",
                 relayed.count() > 0 && relayed.p99() <= 1000});
  }

  // With every player online: what the scrapes during the run cost the
  // server, weighed by requests in a row.
  void panel_cost(const Scraper& scraper) {
    const double metrics = cpu_per_request(server_.pid(), panelPort_, "/metrics", kPanelRequests);
    const double page = cpu_per_request(server_.pid(), panelPort_, "/", kPanelRequests);
    report_.add({fmt::format("scrapes of /metrics during the run ({} failed)", scraper.failures()),
                 fmt::format("{}", scraper.scrapes()), "-", scraper.failures() == 0});
    report_.add({"server CPU per /metrics scrape / per status page", fmt::format("{} / {}", ms(metrics * 1e6),
                                                                              ms(page * 1e6)),
                 "-", metrics >= 0 && page >= 0});
    // One scrape a second costs its CPU time once a second.
    report_.add({"CPU of one /metrics scrape a second", fmt::format("{:.3f}% of a core", metrics * 100), "< 1%",
                 metrics >= 0 && metrics < 0.01});
  }

  void quit_all() {
    std::atomic<std::size_t> done{0};
    std::size_t players = 0;
    for (const auto& p : world_.players) players += p.size();
    const auto started = Clock::now();
    in_parallel(world_.links.size(), [&](std::size_t l) { done += save_and_quit(*world_.links[l], world_.players[l]); });
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    report_.add({fmt::format("save-and-quit ({} of {} acknowledged)", done.load(), players),
                 fmt::format("{:.0f} /s", seconds > 0 ? static_cast<double>(done) / seconds : 0), "-", {}});
  }

  void restart_and_check() {
    const fs::path quorvctl = options_.binary.parent_path() / "quorvctl";
    const bool master = write_master_password(quorvctl, work_);
    if (!master) fmt::print("could not make senhamestre.txt with {}\n", quorvctl.string());
    if (!server_.start(kStartTimeout) || !open_links(world_, port_, 1)) {
      report_.add({"acknowledged saves on disk after restart", "server did not come back", "all", false});
      return;
    }
    // The master password goes first: until it has been used once, every
    // login may pay for its check, and that must not count against reading
    // the saves back.
    master_logins(master);
    check_saves();
    full_world();
    server_.stop(std::chrono::milliseconds(0));
    world_.links.clear();
  }

  void check_saves() {
    std::vector<const BenchPlayer*> saved;
    for (const auto& players : world_.players) {
      for (const BenchPlayer& p : players) {
        if (p.acknowledged > 0) saved.push_back(&p);
      }
    }
    const VerifyRun run = verify_saves(*world_.links[0], saved);
    for (std::size_t n = 0; n < std::min<std::size_t>(run.mismatches.size(), 10); ++n) {
      fmt::print("  {}\n", run.mismatches[n]);
    }
    report_.add({"acknowledged saves on disk after restart",
                 fmt::format("{} of {} accounts match", run.checked - run.mismatches.size(), run.checked), "all",
                 run.checked > 0 && run.mismatches.empty()});
  }

  // The same logins as the idle phase, now with a master password set; the
  // master password itself is used once first, as staff would.
  // The idle logins again with a master password set: first before it has
  // ever been used (as after every restart), then after one master login,
  // as staff would make.
  void master_logins(bool configured) {
    if (!configured) {
      report_.add({"master password cost per login", "no senhamestre.txt", "<= 0.05 ms", {}});
      return;
    }
    BenchLink& link = *world_.links[0];
    const std::vector<BenchPlayer>& players = world_.players[0];
    const LoginRun cold = timed_logins(link, players, kPassword, kLoginBudget);
    login_row("idle login, master password set, never used", cold, "-", std::nullopt);
    const std::vector<BenchPlayer> staff(players.begin(), players.begin() + 1);
    const LoginRun first = timed_logins(link, staff, kMasterPassword, kLoginBudget);
    login_row("master login, first", first, "-", std::nullopt);
    const LoginRun warm = timed_logins(link, players, kPassword, kLoginBudget);
    login_row("idle login, master password set, used once", warm, "-", std::nullopt);
    const double added = std::max(cold.latency.p50(), warm.latency.p50()) - idle_login_p50_;
    report_.add({"master password cost per login (worse p50 difference)", ms(added), "<= 0.05 ms",
                 cold.latency.count() > 0 && warm.latency.count() > 0 && first.latency.count() == 1 && added <= 50});
  }

  // Every link the server has room on, filled up to 1,000 players (client id
  // 0 only where it is not entry 0, which can never log in).
  void full_world() {
    if (!open_links(world_, port_, kMaxLinks)) {
      report_.add({"RSS with 10,000 players online", "could not open 10 connections", "<= 110 MB", false});
      return;
    }
    World full;
    std::vector<std::string> missing;
    for (int l = 0; l < kMaxLinks; ++l) {
      const bool room = link_has_room(*world_.links[static_cast<std::size_t>(l)]);
      full.players.push_back(room ? players_of(l, l == 0 ? 1 : 0, l == 0 ? 999 : 1000) : std::vector<BenchPlayer>{});
      for (const BenchPlayer& p : full.players.back()) {
        const bool made = static_cast<std::size_t>(l) < world_.players.size() && p.clientId >= 1 &&
                          p.clientId <= options_.players;
        if (!made) missing.push_back(p.account);
      }
    }
    fmt::print("full world: creating {} more accounts\n", missing.size());
    const auto import_started = Clock::now();
    if (!import_accounts(work_, missing, kPassword)) fmt::print("ImportUser stopped making progress\n");
    fmt::print("  took {:.1f} s\n", std::chrono::duration<double>(Clock::now() - import_started).count());
    std::atomic<std::size_t> online{0};
    in_parallel(kMaxLinks, [&](std::size_t l) { online += log_in_all(*world_.links[l], full.players[l]); });
    const auto usage = read_usage(server_.pid());
    if (!usage) return;
    const bool full_enough = online + 1 >= kFullWorld;
    report_.add({fmt::format("RSS (peak so far) with {} players online", online.load()),
                 fmt::format("{} ({})", mb(usage->rssKb), mb(usage->peakRssKb)), "<= 110 MB at 10,000",
                 full_enough && usage->rssKb <= 110 * 1024});
  }

  int finish() {
    fmt::print("\nquorvd load benchmark: {} connections x {} players, {} pipelined saves each ({})\n",
               options_.links, options_.players, options_.saves, options_.binary.string());
    report_.print();
    if (options_.keep) fmt::print("kept {}\n", root_.string());
    return report_.all_met() ? 0 : 1;
  }

  Options options_;
  fs::path root_;
  fs::path work_;
  std::uint16_t port_;
  std::uint16_t panelPort_;
  BenchServer server_;
  World world_;
  LoadReport report_;
  double idle_login_p50_ = 0;
};

}  // namespace
}  // namespace quorv::bench

int main(int argc, char** argv) {
  using namespace quorv::bench;
  const auto options = parse_options(argc, argv);
  if (!options) {
    fmt::print(stderr,
               "uso: load_bench [--connections G (1-10)] [--players P (1-999)] [--saves N] [--rounds R] [--binary PATH] "
               "[--keep] [--scrape]\n");
    return 2;
  }
  char folder[] = "/tmp/quorv-load-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    fmt::print(stderr, "mkdtemp: {}\n", std::strerror(errno));
    return 2;
  }
  const std::filesystem::path root = folder;
  int status = 0;
  {
    LoadBench bench(*options, root);
    status = bench.run();
  }
  if (!options->keep) {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  return status;
}

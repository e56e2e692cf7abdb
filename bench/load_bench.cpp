// Sizes a world: starts quorvd in a temporary folder, drives it over
// loopback as G game servers with P players each, checks every acknowledged
// save after a restart, and sets the figures beside SQLite and the bare
// loopback round trip.
//
//   load_bench [--connections G] [--players P] [--saves N] [--rounds R] [--binary PATH] [--baseline PATH]
//              [--keep] [--scrape]
//   load_bench --sustained [--rate S] [--seconds T] [--binary PATH] [--keep]
//
// The disk's flush latency drifts within minutes, so durable saves are set
// beside SQLite in R rounds that alternate a burst of quorvd saves with the
// same number of SQLite commits, and the report gives the median ratio and
// its spread. `--baseline` runs R rounds the same way against another
// build, in turns with this one.
//
// `--sustained` measures the steady state instead: a full world saving S
// saves a second for T seconds, long enough that checkpoints run inside it.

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
#include "build_comparison.h"
#include "load_phases.h"
#include "load_report.h"
#include "load_server.h"
#include "load_target.h"
#include "loopback_echo.h"
#include "panel_scrape.h"
#include "sqlite_saves.h"
#include "sustained_phase.h"
#include "tool_run.h"
#include "support/server_process.h"

namespace quorv::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFullWorld = 10'000;
constexpr std::string_view kMasterPassword = "Lb-mestre-42";
constexpr auto kStartTimeout = 10s;
constexpr auto kStopGrace = 5s;
// The server takes an import folder's files in one round; ten thousand at
// once is a burst of its own (the full world of the default run measures
// it), and the steady state starts from a world made at a pace the server
// keeps up with.
constexpr std::size_t kSteadyImportBatch = 1000;
constexpr auto kSettleBudget = 120s;
// A start after a long run replays the journal first.
constexpr auto kRecoveryTimeout = 300s;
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
  std::optional<fs::path> baseline;  // another build, measured in turns with this one
  bool keep = false;
  bool scrape = false;  // the panel on, /metrics read once a second
  bool sustained = false;
  SustainedSettings steady;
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
    } else if (arg == "--sustained") {
      options.sustained = true;
    } else if (arg == "--binary" && has_value) {
      options.binary = fs::absolute(argv[++n]);
    } else if (arg == "--baseline" && has_value) {
      options.baseline = fs::absolute(argv[++n]);
    } else if ((arg == "--connections" || arg == "--players" || arg == "--saves" || arg == "--rounds" ||
                arg == "--rate" || arg == "--seconds") &&
               has_value) {
      const auto value = number_arg(argv[++n]);
      if (!value || *value == 0) return std::nullopt;
      if (arg == "--connections") options.links = static_cast<int>(std::min<std::size_t>(*value, kMaxLinks));
      if (arg == "--players") options.players = std::min(*value, kMaxPlayers);
      if (arg == "--saves") options.saves = *value;
      if (arg == "--rounds") options.rounds = std::max<std::size_t>(*value, 1);
      if (arg == "--rate") options.steady.savesPerSecond = static_cast<double>(*value);
      if (arg == "--seconds") options.steady.length = std::chrono::seconds(*value);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

std::string ms(double micros) { return fmt::format("{:.3f} ms", micros / 1000.0); }
std::string mb(long kb) { return fmt::format("{:.1f} MB", static_cast<double>(kb) / 1024.0); }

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
        panelPort_(options_.scrape ? testing::free_port() : 0),
        target_(options_.binary, root_, panelPort_) {}

  int run() {
    const auto loopback = loopback_round_trips(kLoopbackTrips);
    loopbackP50_ = loopback ? loopback->p50() : 0;
    report_.add({"loopback round trip p50 / p99",
                 loopback ? fmt::format("{} / {}", ms(loopback->p50()), ms(loopback->p99())) : "failed", "-", {}});

    const auto started = target_.server().start(kStartTimeout);
    report_.add({"start-up to banner, empty folder", started ? ms(static_cast<double>(started->count())) : "no banner",
                 "<= 50 ms", started ? std::optional(started->count() <= 50'000) : std::optional(false)});
    if (!started) return finish();
    std::this_thread::sleep_for(200ms);
    if (const auto usage = read_usage(target_.server().pid())) {
      report_.add({"idle RSS", mb(usage->rssKb), "<= 16 MB", usage->rssKb <= 16 * 1024});
    }
    if (options_.sustained) {
      steady_state();
    } else {
      bursts();
    }
    return finish();
  }

 private:
  World& world() { return target_.world(); }
  pid_t pid() { return target_.server().pid(); }

  void bursts() {
    if (!target_.populate(options_.links, options_.players)) return;
    if (options_.baseline) against_baseline(*options_.baseline);
    std::optional<Scraper> scraper;
    if (options_.scrape) scraper.emplace(panelPort_);

    const LoginRun idle = timed_logins(*world().links[0], world().players[0], kPassword, kLoginBudget);
    login_row("idle login", idle, fmt::format("p50 <= 3x loopback ({})", ms(3 * loopbackP50_)),
              idle.latency.count() > 0 && idle.latency.p50() <= 3 * loopbackP50_);
    idleLoginP50_ = idle.latency.p50();

    logins_while_saving();
    pipelined_saves();
    relay();
    if (scraper) panel_cost(*scraper);
    quit_all();
    scraper.reset();

    stop_server();
    // The server reads senhamestre.txt as it starts.
    const bool master = write_master_password(target_.binary().parent_path() / "quorvctl", target_.work());
    if (!restart(kStartTimeout)) return;
    // The master password goes first: until it has been used once, every
    // login may pay for its check, and that must not count against reading
    // the saves back.
    master_logins(master);
    check_saves();
    full_world();
    target_.server().stop(std::chrono::milliseconds(0));
  }

  // The same world on the other build, started beside this one; the rounds
  // alternate between them.
  void against_baseline(const fs::path& binary) {
    LoadTarget baseline(binary, root_ / "baseline");
    fmt::print("baseline {}\n", binary.string());
    if (!baseline.server().start(kStartTimeout) || !baseline.populate(options_.links, options_.players)) {
      report_.add({"baseline build", "did not start or serve its players", "-", false});
      return;
    }
    compare_builds(baseline, target_, options_.rounds, options_.saves, report_);
    baseline.server().stop(kStopGrace);
  }

  // A full world: link 0's players logged in, to come and go; the others' in
  // game, saving at the offered rate. Afterwards the server is stopped and
  // every acknowledged save read back.
  void steady_state() {
    if (!target_.populate(kMaxLinks, kMaxPlayers, kSteadyImportBatch)) return;
    std::atomic<std::size_t> online{0};
    in_parallel(world().links.size(), [&](std::size_t l) {
      online += l == 0 ? log_in_all(*world().links[l], world().players[l])
                       : enter_game(*world().links[l], world().players[l]);
    });
    // What the server still owes from making the world (checkpoints of ten
    // thousand new accounts) is not part of the steady state.
    if (!wait_until_quiet(pid(), kSettleBudget)) fmt::print("the server stayed busy; measuring anyway\n");
    fmt::print("{} players online; offering {:.0f} saves/s for {} s\n", online.load(),
               options_.steady.savesPerSecond, options_.steady.length.count());
    const SustainedRun run = run_sustained(world(), pid(), target_.work(), options_.steady);
    steady_rows(run, online);
    stop_server();
    // The start replays what the journal still holds.
    const auto restarted = restart(kRecoveryTimeout);
    if (!restarted) return;
    report_.add({"sustained: restart to banner afterwards (journal replay)", ms(static_cast<double>(restarted->count())),
                 "-", {}});
    check_saves();
    target_.server().stop(std::chrono::milliseconds(0));
  }

  void steady_rows(const SustainedRun& run, std::size_t online) {
    const double offered = options_.steady.savesPerSecond;
    report_.add({fmt::format("sustained: saves/s acknowledged, {} online, {:.0f}/s offered for {} s ({} of {} sent)",
                             online, offered, options_.steady.length.count(), run.acknowledged, run.sent),
                 fmt::format("{:.0f} /s", run.per_second()), "the offered rate",
                 run.sent > 0 && run.acknowledged == run.sent && run.per_second() >= 0.95 * offered});
    if (const auto cpu = run.cpu_per_thousand()) {
      report_.add({fmt::format("sustained: server CPU per 1,000 requests ({} requests)", run.requests),
                   fmt::format("{:.3f} s", *cpu), "<= 0.10 s", *cpu <= 0.10});
    }
    report_.add({fmt::format("sustained: save acknowledgement p50 / p99 ({} saves)", run.saveAck.count()),
                 fmt::format("{} / {}", ms(run.saveAck.p50()), ms(run.saveAck.p99())), "-", {}});
    login_row("sustained: login while the others save", run.logins, "p99 <= 1 ms",
              run.logins.latency.count() > 0 && run.logins.latency.p99() <= 1000);
    report_.add({"sustained: RSS, largest sampled (peak VmHWM)",
                 fmt::format("{} ({})", mb(run.rssKb), mb(run.peakRssKb)), "<= 110 MB", run.rssKb <= 110 * 1024});
    report_.add({"sustained: largest journal.bin sampled",
                 fmt::format("{:.1f} MB", static_cast<double>(run.journalBytes) / (1024.0 * 1024.0)), "-", {}});
  }

  void login_row(std::string name, const LoginRun& run, std::string target, std::optional<bool> met) {
    report_.add({fmt::format("{} p50 / p99 ({} logins, {} refused)", name, run.latency.count(), run.failed),
                 fmt::format("{} / {}", ms(run.latency.p50()), ms(run.latency.p99())), std::move(target), met});
  }

  // Link 0 logs in while every other link saves flat out.
  void logins_while_saving() {
    const auto busy = target_.logins_while_saving(kBusyMinimum, kLoginBudget);
    if (!busy) {
      report_.add({"login p99 while others save", "needs 2 connections", "<= 1 ms", {}});
      return;
    }
    fmt::print("while link 0 logged in, the others had {} saves acknowledged\n", busy->saves);
    login_row("login while others save", busy->logins, "p99 <= 1 ms",
              busy->logins.latency.count() > 0 && busy->logins.latency.p99() <= 1000);
  }

  // quorvd and SQLite in turns, the same number of saves each, the server
  // idle while SQLite runs.
  void alternating_rounds(const SaveBurst& first) {
    std::vector<double> ratios;
    SaveBurst burst = first;
    for (std::size_t round = 0; round < options_.rounds; ++round) {
      if (round > 0) burst = target_.save_burst(options_.saves);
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
    const auto spread = spread_of(ratios);
    if (!spread) {
      report_.add({"durable saves/s vs SQLite WAL+FULL", "SQLite failed", ">= 3x", {}});
      return;
    }
    report_.add({fmt::format("durable saves/s vs SQLite WAL+FULL, median of {} alternating rounds (spread)",
                             ratios.size()),
                 fmt::format("{:.2f}x ({:.2f}x to {:.2f}x)", spread->median, spread->low, spread->high), ">= 3x",
                 spread->median >= 3});
  }

  void pipelined_saves() {
    enter_game(*world().links[0], world().players[0]);
    const SaveBurst burst = target_.save_burst(options_.saves);
    fmt::print("pipelined saves: {} acknowledged in {:.2f} s\n", burst.saves, burst.seconds);
    if (const auto per_thousand = burst.cpu_per_thousand()) {
      const std::size_t requests = burst.saves + burst.probes;
      report_.add({fmt::format("server CPU per 1,000 requests, save phase ({} requests)", requests),
                   fmt::format("{:.3f} s", *per_thousand), "<= 0.15 s", requests > 0 && *per_thousand <= 0.15});
    }
    alternating_rounds(burst);
  }

  void relay() {
    if (world().links.size() < 2) {
      report_.add({"relay to another connection p50 / p99", "needs 2 connections", "p99 <= 1 ms", {}});
      return;
    }
    const LatencySamples relayed = relay_notices(*world().links[0], *world().links[1], kRelayNotices, kRelayBudget);
    report_.add({fmt::format("relay to another connection p50 / p99 ({} notices)", relayed.count()),
                 fmt::format("{} / {}", ms(relayed.p50()), ms(relayed.p99())), "p99 <= 1 ms",
                 relayed.count() > 0 && relayed.p99() <= 1000});
  }

  // With every player online: what the scrapes during the run cost the
  // server, weighed by requests in a row.
  void panel_cost(const Scraper& scraper) {
    const double metrics = cpu_per_request(pid(), panelPort_, "/metrics", kPanelRequests);
    const double page = cpu_per_request(pid(), panelPort_, "/", kPanelRequests);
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
    for (const auto& p : world().players) players += p.size();
    const auto started = Clock::now();
    in_parallel(world().links.size(), [&](std::size_t l) { done += save_and_quit(*world().links[l], world().players[l]); });
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    report_.add({fmt::format("save-and-quit ({} of {} acknowledged)", done.load(), players),
                 fmt::format("{:.0f} /s", seconds > 0 ? static_cast<double>(done) / seconds : 0), "-", {}});
  }

  void stop_server() {
    const StopWay way = target_.server().stop(kStopGrace);
    fmt::print("server stopped: {}\n", way == StopWay::Terminated ? "SIGTERM"
                                       : way == StopWay::Killed   ? "SIGKILL after SIGTERM"
                                                                  : "it had already ended");
    world().links.clear();
  }

  // Starts the server again on the same folder, with link 0 connected; how
  // long it took to its banner, or nothing.
  std::optional<std::chrono::microseconds> restart(std::chrono::milliseconds timeout) {
    const auto started = target_.server().start(timeout);
    if (started && target_.open_links(1)) return started;
    report_.add({"acknowledged saves on disk after restart", "server did not come back", "all", false});
    return std::nullopt;
  }

  void check_saves() {
    std::vector<const BenchPlayer*> saved;
    for (const auto& players : world().players) {
      for (const BenchPlayer& p : players) {
        if (p.acknowledged > 0) saved.push_back(&p);
      }
    }
    const VerifyRun run = verify_saves(*world().links[0], saved);
    for (std::size_t n = 0; n < std::min<std::size_t>(run.mismatches.size(), 10); ++n) {
      fmt::print("  {}\n", run.mismatches[n]);
    }
    report_.add({"acknowledged saves on disk after restart",
                 fmt::format("{} of {} accounts match", run.checked - run.mismatches.size(), run.checked), "all",
                 run.checked > 0 && run.mismatches.empty()});
  }

  // The idle logins again with a master password set: first before it has
  // ever been used (as after every restart), then after one master login,
  // as staff would make.
  void master_logins(bool configured) {
    if (!configured) {
      fmt::print("could not make senhamestre.txt with quorvctl beside {}\n", target_.binary().string());
      report_.add({"master password cost per login", "no senhamestre.txt", "<= 0.05 ms", {}});
      return;
    }
    BenchLink& link = *world().links[0];
    const std::vector<BenchPlayer>& players = world().players[0];
    const LoginRun cold = timed_logins(link, players, kPassword, kLoginBudget);
    login_row("idle login, master password set, never used", cold, "-", std::nullopt);
    const std::vector<BenchPlayer> staff(players.begin(), players.begin() + 1);
    const LoginRun first = timed_logins(link, staff, kMasterPassword, kLoginBudget);
    login_row("master login, first", first, "-", std::nullopt);
    const LoginRun warm = timed_logins(link, players, kPassword, kLoginBudget);
    login_row("idle login, master password set, used once", warm, "-", std::nullopt);
    const double added = std::max(cold.latency.p50(), warm.latency.p50()) - idleLoginP50_;
    report_.add({"master password cost per login (worse p50 difference)", ms(added), "<= 0.05 ms",
                 cold.latency.count() > 0 && warm.latency.count() > 0 && first.latency.count() == 1 && added <= 50});
  }

  // Every link the server has room on, filled up to 1,000 players (client id
  // 0 only where it is not entry 0, which can never log in).
  void full_world() {
    if (!target_.open_links(kMaxLinks)) {
      report_.add({"RSS with 10,000 players online", "could not open 10 connections", "<= 110 MB", false});
      return;
    }
    World full;
    std::vector<std::string> missing;
    for (int l = 0; l < kMaxLinks; ++l) {
      const bool room = link_has_room(*world().links[static_cast<std::size_t>(l)]);
      full.players.push_back(room ? players_of(l, l == 0 ? 1 : 0, l == 0 ? 999 : 1000) : std::vector<BenchPlayer>{});
      for (const BenchPlayer& p : full.players.back()) {
        const bool made = static_cast<std::size_t>(l) < world().players.size() && p.clientId >= 1 &&
                          p.clientId <= options_.players;
        if (!made) missing.push_back(p.account);
      }
    }
    fmt::print("full world: creating {} more accounts\n", missing.size());
    const auto import_started = Clock::now();
    if (!import_accounts(target_.work(), missing, kPassword)) fmt::print("ImportUser stopped making progress\n");
    fmt::print("  took {:.1f} s\n", std::chrono::duration<double>(Clock::now() - import_started).count());
    std::atomic<std::size_t> online{0};
    in_parallel(kMaxLinks, [&](std::size_t l) { online += log_in_all(*world().links[l], full.players[l]); });
    const auto usage = read_usage(pid());
    if (!usage) return;
    const bool full_enough = online + 1 >= kFullWorld;
    report_.add({fmt::format("RSS (peak so far) with {} players online", online.load()),
                 fmt::format("{} ({})", mb(usage->rssKb), mb(usage->peakRssKb)), "<= 110 MB at 10,000",
                 full_enough && usage->rssKb <= 110 * 1024});
  }

  int finish() {
    if (options_.sustained) {
      fmt::print("\nquorvd sustained load: {} connections x {} players, {:.0f} saves/s offered for {} s ({})\n",
                 kMaxLinks, kMaxPlayers, options_.steady.savesPerSecond, options_.steady.length.count(),
                 options_.binary.string());
    } else {
      fmt::print("\nquorvd load benchmark: {} connections x {} players, {} pipelined saves each ({})\n",
                 options_.links, options_.players, options_.saves, options_.binary.string());
    }
    report_.print();
    if (options_.keep) fmt::print("kept {}\n", root_.string());
    return report_.all_met() ? 0 : 1;
  }

  Options options_;
  fs::path root_;
  std::uint16_t panelPort_;
  LoadTarget target_;
  LoadReport report_;
  double loopbackP50_ = 0;
  double idleLoginP50_ = 0;
};

}  // namespace
}  // namespace quorv::bench

int main(int argc, char** argv) {
  using namespace quorv::bench;
  const auto options = parse_options(argc, argv);
  if (!options) {
    fmt::print(stderr,
               "uso: load_bench [--connections G (1-10)] [--players P (1-999)] [--saves N] [--rounds R] [--binary PATH] "
               "[--baseline PATH] [--keep] [--scrape]\n"
               "     load_bench --sustained [--rate S (saves/s)] [--seconds T] [--binary PATH] [--keep]\n");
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

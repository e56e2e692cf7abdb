#include "sustained_phase.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "load_server.h"
#include "store/journal_format.h"
#include "wire/opcodes.h"

namespace quorv::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A saving link sends what its players owe every kBatchEvery, then a probe
// whose return acknowledges the batch.
constexpr auto kBatchEvery = 50ms;
constexpr auto kLoginEvery = 50ms;
constexpr auto kSampleEvery = 100ms;
// For the probes still on their way when the offered load ends.
constexpr auto kDrainBudget = 60s;
constexpr auto kReceiveWait = 1s;

struct Batch {
  std::uint64_t probe = 0;
  Clock::time_point sent;
  std::vector<std::pair<std::size_t, std::uint32_t>> saves;  // player index, save number
};

struct ProbeReturn {
  std::uint64_t probe;
  Clock::time_point at;
};

// What one saving link's two threads noted: the sender its batches, the
// receiver when each probe came back. Each writes only its own vector.
struct LinkLog {
  std::vector<Batch> batches;
  std::vector<ProbeReturn> returns;
  std::atomic<std::size_t> posted{0};
  std::atomic<bool> sending{true};
};

// Sends, every kBatchEvery after `start` until `end`, the saves due by
// then, cycling over the players. A tick missed because a send
// blocked is made up at once, so the offered rate holds.
void send_on_schedule(BenchLink& link, std::vector<BenchPlayer>& players, double per_second, Clock::time_point start,
                      Clock::time_point end, LinkLog& log) {
  std::size_t next = 0;
  std::size_t sent = 0;
  for (auto tick = start + kBatchEvery; tick <= end && !players.empty(); tick += kBatchEvery) {
    std::this_thread::sleep_until(tick);
    const auto due = static_cast<std::size_t>(per_second * std::chrono::duration<double>(tick - start).count());
    Batch batch;
    for (; sent < due; ++sent, next = (next + 1) % players.size()) {
      BenchPlayer& p = players[next];
      link.queue(opcode::CharacterSave, p.clientId, save_body(p, ++p.sent));
      batch.saves.emplace_back(next, p.sent);
    }
    batch.sent = Clock::now();
    const auto probe = link.post();
    if (!probe) break;
    batch.probe = *probe;
    log.batches.push_back(std::move(batch));
    ++log.posted;
  }
  log.sending = false;
}

// Notes when each of the link's probes comes back, until every posted one
// has, or the drain budget after `end` runs out.
void note_returns(BenchLink& link, Clock::time_point end, LinkLog& log) {
  const auto deadline = end + kDrainBudget;
  while (log.sending || (log.returns.size() < log.posted && Clock::now() < deadline)) {
    const auto asked = Clock::now();
    const auto frame = link.client().receive(std::chrono::duration_cast<std::chrono::milliseconds>(kReceiveWait));
    if (!frame) {
      // Back before its wait without a frame: the connection is gone.
      if (Clock::now() - asked < kReceiveWait / 2) break;
      continue;
    }
    if (const auto probe = link.own_probe(*frame)) log.returns.push_back({*probe, Clock::now()});
  }
}

// Every kLoginEvery, one player of link 0 logs out and, half a period
// later, in again, timed; the world stays full.
void relog_on_schedule(BenchLink& link, const std::vector<BenchPlayer>& players, Clock::time_point start,
                       Clock::time_point end, SustainedRun& run) {
  std::size_t next = 0;
  for (auto tick = start; tick < end && !players.empty(); tick += kLoginEvery) {
    std::this_thread::sleep_until(tick);
    const BenchPlayer& p = players[next];
    next = (next + 1) % players.size();
    link.queue(opcode::AccountLogout, p.clientId, {});
    if (!link.flush()) break;
    std::this_thread::sleep_until(tick + kLoginEvery / 2);
    if (const auto elapsed = timed_login(link, p, kPassword)) {
      run.logins.latency.add(*elapsed);
    } else {
      ++run.logins.failed;
    }
    run.requests += 2;
  }
}

void sample_until(pid_t server, const fs::path& journal, const std::atomic<bool>& done, SustainedRun& run) {
  while (!done) {
    if (const auto usage = read_usage(server)) run.rssKb = std::max(run.rssKb, usage->rssKb);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(journal, error);
    if (!error) run.journalBytes = std::max(run.journalBytes, size);
    std::this_thread::sleep_for(kSampleEvery);
  }
}

// Matches the link's batches with their probes' returns: latencies, and the
// players' acknowledged saves.
void account_for(const LinkLog& log, std::vector<BenchPlayer>& players, Clock::time_point start, SustainedRun& run) {
  std::size_t returned = 0;
  for (const Batch& batch : log.batches) {
    run.sent += batch.saves.size();
    run.requests += batch.saves.size() + 1;
    // Probes come back in the order they were sent.
    while (returned < log.returns.size() && log.returns[returned].probe < batch.probe) ++returned;
    if (returned == log.returns.size() || log.returns[returned].probe != batch.probe) continue;
    const Clock::time_point back = log.returns[returned].at;
    for (const auto& [player, save] : batch.saves) {
      run.saveAck.add(back - batch.sent);
      players[player].acknowledged = std::max(players[player].acknowledged, save);
    }
    run.acknowledged += batch.saves.size();
    run.seconds = std::max(run.seconds, std::chrono::duration<double>(back - start).count());
  }
}

}  // namespace

std::optional<double> SustainedRun::cpu_per_thousand() const {
  if (!cpuSeconds) return std::nullopt;
  return *cpuSeconds * 1000.0 / static_cast<double>(std::max<std::size_t>(requests, 1));
}

SustainedRun run_sustained(World& world, pid_t server, const fs::path& work_dir, const SustainedSettings& settings) {
  SustainedRun run;
  if (world.links.size() < 2) return run;
  const std::size_t saving = world.links.size() - 1;
  std::size_t players = 0;
  for (std::size_t n = 1; n <= saving; ++n) players += world.players[n].size();
  // Each link offers its players' share of the rate.
  const double per_player = settings.savesPerSecond / static_cast<double>(std::max<std::size_t>(players, 1));
  std::vector<LinkLog> logs(saving);
  std::atomic<bool> done{false};
  std::thread sampler(sample_until, server, work_dir / kJournalFile, std::cref(done), std::ref(run));
  const auto usage_before = read_usage(server);
  const auto start = Clock::now() + 100ms;
  const auto end = start + settings.length;
  std::vector<std::thread> threads;
  for (std::size_t n = 0; n < saving; ++n) {
    BenchLink& link = *world.links[n + 1];
    threads.emplace_back(send_on_schedule, std::ref(link), std::ref(world.players[n + 1]),
                         per_player * static_cast<double>(world.players[n + 1].size()), start, end,
                         std::ref(logs[n]));
    threads.emplace_back(note_returns, std::ref(link), end, std::ref(logs[n]));
  }
  relog_on_schedule(*world.links[0], world.players[0], start, end, run);
  for (std::thread& t : threads) t.join();
  const auto usage_after = read_usage(server);
  done = true;
  sampler.join();
  if (usage_before && usage_after) {
    run.cpuSeconds = usage_after->cpuSeconds - usage_before->cpuSeconds;
    run.peakRssKb = usage_after->peakRssKb;
  }
  for (std::size_t n = 0; n < saving; ++n) account_for(logs[n], world.players[n + 1], start, run);
  return run;
}

}  // namespace quorv::bench

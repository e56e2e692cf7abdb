// The save journal across a power cut at every step of its work: a
// journaled save, saves pipelined into batches, the checkpoint with its
// truncation of the journal, and the save that creates the journal. After
// the cut the working directory holds only what was durable
// (support/power_cut_file_system.h); the restarted server's recovery must
// then find every save the store acknowledged, every account whole as one of
// its saves, no temporary, and nothing left to recover a second time.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/journal_format.h"
#include "store/store.h"
#include "support/faulty_file_system.h"
#include "support/power_cut_file_system.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

using namespace std::chrono_literals;

// How long a waiter may go unanswered with the power on before the store
// counts as hung, and once the power is gone: a store that still answers
// does so as soon as its writer has seen the failed calls.
constexpr auto kPowerOnPatience = 60s;
constexpr auto kPowerOffPatience = 250ms;

const std::vector<std::string> kNames = {"ANN", "BOB", "CID"};

// On disk before every run, flushed: ANN and BOB with tag 1. CID is new.
const std::vector<Account> kBefore = {sample_account("ANN", 1), sample_account("BOB", 1)};

struct Scenario {
  std::string name;
  bool journalBefore;  // an empty journal, as a checkpoint leaves it, is there already
  // The saves of a round are handed over back to back, so the writer batches
  // them as they come; a round begins once the one before is acknowledged.
  std::vector<std::vector<Account>> rounds;
};

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> table = {
      {"SaveOfAnExistingAccount", true, {{sample_account("BOB", 2)}}},
      // Two saves of ANN in one round: only the newer reaches its files.
      {"SavesOfSeveralAccountsPipelined",
       true,
       {{sample_account("ANN", 2), sample_account("BOB", 2), sample_account("CID", 1), sample_account("ANN", 3)},
        {sample_account("CID", 2), sample_account("BOB", 3)}}},
      // The journal holds three batches when the checkpoint runs.
      {"CheckpointAfterSeveralBatches",
       true,
       {{sample_account("BOB", 2)}, {sample_account("BOB", 3)}, {sample_account("ANN", 2)}}},
      {"FirstSaveCreatesTheJournal", false, {{sample_account("BOB", 2)}}},
  };
  return table;
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// The saves in the order they were handed over: save number n is entry n-1.
std::vector<Account> saves_of(const Scenario& scenario) {
  std::vector<Account> saves;
  for (const auto& round : scenario.rounds) saves.insert(saves.end(), round.begin(), round.end());
  return saves;
}

// What the game servers were told: every save up to a number is durable.
struct Acknowledged {
  std::uint64_t withPowerOn = 0;  // wait_durable returned while the power was still on
  std::uint64_t ever = 0;         // wait_durable returned, before the store was stopped
};

// Filled by a waiter thread standing for a session that holds its replies
// back until its saves are durable.
class Acks {
 public:
  void record(std::uint64_t number, bool power_on) {
    std::lock_guard lock(mutex_);
    got_.ever = number;
    if (power_on) got_.withPowerOn = number;
    changed_.notify_all();
  }

  // True once the save is acknowledged. While the power is on the writer is
  // at work and answers; once the power is gone a store answers at once, if
  // it answers at all (a save that never reached the disk must not be
  // acknowledged).
  bool await(std::uint64_t number, const PowerCutFileSystem& disk) {
    const auto acknowledged = [&] { return got_.ever >= number; };
    std::unique_lock lock(mutex_);
    for (auto give_up = std::chrono::steady_clock::now() + kPowerOnPatience;
         std::chrono::steady_clock::now() < give_up;) {
      if (disk.power_off()) return changed_.wait_for(lock, kPowerOffPatience, acknowledged);
      if (changed_.wait_for(lock, 1ms, acknowledged)) return true;
    }
    ADD_FAILURE() << "the store acknowledged nothing for a minute with the power on";
    return false;
  }

  Acknowledged got() const {
    std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Acknowledged got_;
};

// A store that keeps a waiter for ever once the power is gone cannot be
// destroyed under it: it is left running, as the dead machine's process
// would be, and the dead file system keeps it from touching the disk. Never
// freed, so never destroyed either.
void abandon(std::unique_ptr<AccountStore> store, std::thread waiter) {
  static auto* const abandoned = new std::vector<std::unique_ptr<AccountStore>>;
  waiter.detach();
  abandoned->push_back(std::move(store));
}

// Runs the scenario through a journaled store on the disk and stops the
// store (its last checkpoint runs) unless a waiter still holds it.
Acknowledged run_saves(const ScratchDir& dir, const std::shared_ptr<PowerCutFileSystem>& disk,
                       const Scenario& scenario) {
  auto store = std::make_unique<AccountStore>(dir.path(), disk);
  if (!store->open()) {
    EXPECT_TRUE(disk->power_off()) << "the store could not open with the power on";
    return {};
  }
  auto acks = std::make_shared<Acks>();
  for (const auto& round : scenario.rounds) {
    std::vector<std::uint64_t> numbers;
    for (const Account& account : round) {
      store->start_request();
      EXPECT_TRUE(store->save_account(account));
      numbers.push_back(store->finish_request());
    }
    std::thread waiter([store = store.get(), acks, disk, numbers] {
      for (const std::uint64_t number : numbers) {
        store->wait_durable(number);
        acks->record(number, !disk->power_off());
      }
    });
    if (!acks->await(numbers.back(), *disk)) {
      abandon(std::move(store), std::move(waiter));
      return acks->got();
    }
    waiter.join();
    if (disk->power_off()) break;  // a dead machine takes no more saves
  }
  store.reset();
  return acks->got();
}

void prepare(const ScratchDir& dir, const Scenario& scenario) {
  AccountStore plain(dir.path(), FaultyFileSystem::passing());
  for (const Account& account : kBefore) ASSERT_TRUE(plain.save_account(account));
  if (scenario.journalBefore) dir.write(std::string(kJournalFile), "");
}

std::vector<std::string> temporaries(const ScratchDir& dir) {
  std::vector<std::string> found;
  for (const std::string& entry : folder_listing(dir.path())) {
    if (std::filesystem::path(entry).filename().string().starts_with(".quorv-")) found.push_back(entry);
  }
  return found;
}

// Each account comes back as one of its versions (the one from before the
// run, then its saves in order), never a mix of two, and no older than its
// newest acknowledged one.
void expect_every_account_whole(AccountStore& store, const std::vector<Account>& saves, std::uint64_t acknowledged) {
  for (const std::string& name : kNames) {
    std::vector<Account> versions;
    std::vector<std::string> labels;
    std::optional<std::size_t> oldest_allowed;
    for (const Account& before : kBefore) {
      if (before.username.text() != name) continue;
      versions.push_back(before);
      labels.push_back("the version from before");
      oldest_allowed = 0;
    }
    for (std::size_t index = 0; index < saves.size(); ++index) {
      if (saves[index].username.text() != name) continue;
      if (index < acknowledged) oldest_allowed = versions.size();
      versions.push_back(saves[index]);
      labels.push_back(fmt::format("save {}", index + 1));
    }
    const Result<Account> loaded = store.load_account(name);
    if (!loaded) {
      EXPECT_TRUE(loaded.is_absent() && !oldest_allowed)
          << name << " is lost (" << loaded.reason() << "), though "
          << (oldest_allowed ? labels[*oldest_allowed] : "nothing") << " was acknowledged";
      continue;
    }
    const auto found = std::find(versions.begin(), versions.end(), *loaded);
    if (found == versions.end()) {
      ADD_FAILURE() << name << " came back as none of its versions: a mix of two, or damaged";
      continue;
    }
    const auto version = static_cast<std::size_t>(found - versions.begin());
    EXPECT_GE(version, oldest_allowed.value_or(0))
        << name << " came back as " << labels[version] << ", older than " << labels[*oldest_allowed]
        << ", which was acknowledged";
  }
}

// Restarts on what the cut left: recovery, then the checks.
void expect_restart_finds(const ScratchDir& dir, const std::vector<Account>& saves, std::uint64_t acknowledged) {
  AccountStore restarted(dir.path(), FaultyFileSystem::passing());
  ASSERT_TRUE(restarted.open());
  expect_every_account_whole(restarted, saves, acknowledged);
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});

  auto again = FaultyFileSystem::passing();
  EXPECT_EQ(AccountStore(dir.path(), again).open()->records, 0u);
  for (const std::string& step : again->log()) {
    EXPECT_TRUE(step.starts_with("read ") || step.starts_with("kind ")) << "a second recovery still did: " << step;
  }
}

bool has_step(const std::vector<std::string>& log, std::string_view operation, std::string_view path_end) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
    return line.starts_with(operation) && line.ends_with(path_end);
  });
}

class PowerCut : public ::testing::TestWithParam<Scenario> {
 protected:
  // Counts the steps of the scenario with the power on, then cuts it at
  // each one in turn (and once after the last) and checks the restart.
  // `counted` picks which acknowledgements must survive.
  void cut_at_every_step(std::uint64_t Acknowledged::*counted) {
    const Scenario& scenario = GetParam();
    const std::vector<Account> saves = saves_of(scenario);
    int steps = 0;
    {
      ScratchDir dir;
      prepare(dir, scenario);
      auto disk = std::make_shared<PowerCutFileSystem>(dir.path(), std::nullopt);
      EXPECT_EQ(run_saves(dir, disk, scenario).withPowerOn, saves.size());
      const std::vector<std::string> log = disk->log();
      ASSERT_TRUE(has_step(log, "append", kJournalFile));
      ASSERT_TRUE(has_step(log, "flush_file", ""));
      ASSERT_TRUE(has_step(log, "rename", kJournalFile)) << "the checkpoint's rewrite is among the steps cut";
      steps = disk->steps();
    }
    for (int power_off_from = 0; power_off_from <= steps; ++power_off_from) {
      SCOPED_TRACE(::testing::Message() << "power gone from step " << power_off_from << " of " << steps);
      ScratchDir dir;
      prepare(dir, scenario);
      auto disk = std::make_shared<PowerCutFileSystem>(dir.path(), power_off_from);
      const Acknowledged acknowledged = run_saves(dir, disk, scenario);
      const std::vector<std::string> log = disk->log();
      SCOPED_TRACE("the first step without power: " + (power_off_from < static_cast<int>(log.size())
                                                           ? log[power_off_from]
                                                           : std::string("none, the power stayed on")));
      disk->cut();
      expect_restart_finds(dir, saves, acknowledged.*counted);
      if (HasFailure()) return;  // one step's story is enough to read
    }
  }
};

// Acknowledgements the store gave while the power was still on.
TEST_P(PowerCut, RestartFindsEveryAccountWholeAndEverySaveAcknowledgedBeforeTheCut) {
  cut_at_every_step(&Acknowledged::withPowerOn);
}

// Once the power is gone nothing more can become durable, so a store that
// still acknowledges a save must have had it on disk before: any
// acknowledgement at all has to survive.
TEST_P(PowerCut, NoSaveIsAcknowledgedThatThePowerCutLoses) {
  cut_at_every_step(&Acknowledged::ever);
}

INSTANTIATE_TEST_SUITE_P(Journal, PowerCut, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
}  // namespace quorv

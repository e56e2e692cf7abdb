// A seeded storm of request groups against the store while the disk fails
// (EIO, ENOSPC at random calls), tears its last append and loses its power
// at a random step. After each recovery: every acknowledged change is there,
// nothing older over newer, each account from one save, the name index
// matches the characters, no import file applied twice, and the journal
// holds nothing more. A failing seed is reproduced by running it alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/journal_format.h"
#include "store/store.h"
#include "support/power_cut_file_system.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

using namespace std::chrono_literals;

// QUORV_FAULT_FIRST_SEED runs from that seed on (to reproduce one alone).
unsigned first_seed() {
  const char* wanted = std::getenv("QUORV_FAULT_FIRST_SEED");
  return wanted != nullptr && std::atoi(wanted) > 0 ? static_cast<unsigned>(std::atoi(wanted)) : 1;
}

// QUORV_FAULT_SEEDS raises the count for a long run.
unsigned seeds() {
  const char* wanted = std::getenv("QUORV_FAULT_SEEDS");
  return wanted != nullptr && std::atoi(wanted) > 0 ? static_cast<unsigned>(std::atoi(wanted)) : 40;
}
constexpr int kGroups = 40;

// Versions are counted per account from 1; version 0 is the account as it
// was before the storm. Relog: two connections take turns saving "RELOG",
// so saves of one account arrive while another of its saves is in flight.
// "NAMED" renames its slot-1 character with every save, claiming the new
// name and freeing the old one in the same group. "PAYEE" is credited by
// import files, each applied in the group of the save it makes.
Account version_of(const std::string& name, int version) {
  Account account = sample_account(name, static_cast<std::uint32_t>(version + 1));
  if (name == "NAMED") account.characters[1].base.name.set("N" + std::to_string(version));
  return account;
}

std::filesystem::path import_file(const ScratchDir& dir, int version) {
  return dir.path() / "ImportCash" / ("credit" + std::to_string(version) + ".txt");
}

struct Submitted {
  std::uint64_t number;
  std::string account;
  int version;
};

// Acknowledgements as a game server would see them: a waiter thread takes
// each number in turn.
class Acks {
 public:
  void waiter(AccountStore& store, std::vector<Submitted> groups) {
    for (const Submitted& group : groups) {
      store.wait_durable(group.number);
      std::lock_guard lock(mutex_);
      acked_[group.account] = std::max(acked_[group.account], group.version);
      ++done_;
      changed_.notify_all();
    }
  }
  // True once all came in; false when the power went and they stopped.
  bool await_all(std::size_t count, const PowerCutFileSystem& disk) {
    std::unique_lock lock(mutex_);
    for (auto give_up = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < give_up;) {
      if (changed_.wait_for(lock, 10ms, [&] { return done_ == count; })) return true;
      if (disk.power_off()) return changed_.wait_for(lock, 300ms, [&] { return done_ == count; });
    }
    ADD_FAILURE() << "nothing acknowledged for a minute with the power on";
    return false;
  }
  std::map<std::string, int> acked() {
    std::lock_guard lock(mutex_);
    return acked_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> acked_;
  std::size_t done_ = 0;
};

void prepare(const ScratchDir& dir) {
  AccountStore plain(dir.path());
  for (const char* name : {"RELOG", "NAMED", "PAYEE"}) ASSERT_TRUE(plain.save_account(version_of(name, 0)));
  ASSERT_TRUE(plain.register_character_name("NAMED", "N0"));
  for (int version = 1; version <= kGroups; ++version) dir.write(import_file(dir, version).lexically_relative(dir.path()), "PAYEE 1");
}

// One group: a save, with what goes with it. Nothing when the new name
// cannot be claimed (a disk that cannot tell whether it is taken), as a
// character creation is refused then.
std::optional<std::uint64_t> submit(AccountStore& store, const ScratchDir& dir, const std::string& name,
                                    int version) {
  store.start_request();
  if (name == "NAMED" && !store.register_character_name("NAMED", "N" + std::to_string(version))) {
    (void)store.finish_request();
    return std::nullopt;
  }
  if (name == "NAMED") store.unregister_character_name("N" + std::to_string(version - 1), "NAMED");
  (void)store.save_account(version_of(name, version));
  if (name == "PAYEE") store.note_import_done(import_file(dir, version), "PAYEE 1", std::nullopt);
  return store.finish_request();
}

// Leaves a store whose waiter is stuck on a dead disk running, as the dead
// machine's process would be.
void abandon(std::unique_ptr<AccountStore> store, std::thread waiter) {
  static auto* const abandoned = new std::vector<std::unique_ptr<AccountStore>>;
  waiter.detach();
  abandoned->push_back(std::move(store));
}

std::map<std::string, int> run_storm(const ScratchDir& dir, const std::shared_ptr<PowerCutFileSystem>& disk,
                                     std::mt19937& random, std::map<std::string, int>& submitted) {
  auto store = std::make_unique<AccountStore>(dir.path(), disk);
  if (!store->open()) return {};
  std::vector<Submitted> groups;
  const std::vector<std::string> names = {"RELOG", "NAMED", "PAYEE"};
  for (int n = 0; n < kGroups; ++n) {
    const std::string& name = names[random() % names.size()];
    const int version = submitted[name] + 1;
    if (const auto number = submit(*store, dir, name, version)) {
      submitted[name] = version;
      groups.push_back({*number, name, version});
    }
  }
  auto acks = std::make_shared<Acks>();
  std::thread waiter([acks, store = store.get(), groups] { acks->waiter(*store, groups); });
  if (!acks->await_all(groups.size(), *disk)) {
    abandon(std::move(store), std::move(waiter));
    return acks->acked();
  }
  waiter.join();
  store.reset();
  return acks->acked();
}

void check_recovery(const ScratchDir& dir, const std::map<std::string, int>& acked,
                    const std::map<std::string, int>& submitted) {
  AccountStore restarted(dir.path());
  ASSERT_TRUE(restarted.open());
  std::map<std::string, int> found;
  for (const char* name : {"RELOG", "NAMED", "PAYEE"}) {
    const Result<Account> loaded = restarted.load_account(name);
    ASSERT_TRUE(loaded) << name;
    const int last = submitted.count(name) ? submitted.at(name) : 0;
    int version = -1;
    for (int v = 0; v <= last; ++v) {
      if (*loaded == version_of(name, v)) version = v;
    }
    ASSERT_GE(version, 0) << name << " is none of its saves: a mix of two, or damaged";
    EXPECT_GE(version, acked.count(name) ? acked.at(name) : 0) << name << " lost an acknowledged save";
    found[name] = version;
  }
  // The index names exactly the character NAMED holds.
  for (int v = 0; v <= (submitted.count("NAMED") ? submitted.at("NAMED") : 0); ++v) {
    const bool entry = std::filesystem::exists(dir.path() / "char/N" / ("N" + std::to_string(v)));
    // An older name whose entry could not be read when it was released
    // stays taken (said by an AVISO): never freed on a guess. A newer one
    // is there only with the save that claimed it.
    if (v >= found["NAMED"]) {
      EXPECT_EQ(entry, v == found["NAMED"]) << "index entry N" << v << " with NAMED at version " << found["NAMED"];
    }
  }
  // An import file whose group is durable is gone; one whose group is not
  // is still there, to be applied once.
  for (int v = 1; v <= (submitted.count("PAYEE") ? submitted.at("PAYEE") : 0); ++v) {
    EXPECT_EQ(std::filesystem::exists(import_file(dir, v)), v > found["PAYEE"]) << "credit " << v;
  }
  ASSERT_TRUE(restarted.write_all_to_files(5s));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / kJournalFile), kJournalFileHeader);
}

TEST(FaultStorm, EveryAcknowledgedGroupSurvivesFaultsAndPowerCuts) {
  for (unsigned seed = first_seed(), last = seeds(); seed <= last; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    ScratchDir dir;
    prepare(dir);
    PowerCutFileSystem::Faults faults;
    faults.powerOffFrom = static_cast<int>(10 + random() % 900);
    for (unsigned n = random() % 4; n > 0; --n) faults.failing.push_back(static_cast<int>(random() % 900));
    faults.error = random() % 2 ? EIO : ENOSPC;
    faults.tornTailSeed = seed;
    auto disk = std::make_shared<PowerCutFileSystem>(dir.path(), faults);
    std::map<std::string, int> submitted;
    const std::map<std::string, int> acked = run_storm(dir, disk, random, submitted);
    disk->cut();
    check_recovery(dir, acked, submitted);
    if (HasFailure()) return;  // one seed's story is enough to read
  }
}

}  // namespace
}  // namespace quorv

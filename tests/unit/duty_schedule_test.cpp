// The periodic duties' schedule on a clock the test sets: each duty runs
// once its own period has passed since it last ran (or since the start),
// never before, and a round runs exactly the duties due.
#include "base/duty_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/housekeeping.h"
#include "support/import_harness.h"

namespace quorv::testing {
namespace {

using namespace std::chrono_literals;
using Clock = DutySchedule::Clock;

const Clock::time_point kStart{};

TEST(DutySchedule, EachDutyRunsOnceItsOwnPeriodHasPassed) {
  DutySchedule schedule;
  schedule.begin({{"a", 1s}, {"b", 2s}, {"c", 10s}}, kStart);
  struct Case {
    std::chrono::milliseconds at;
    std::vector<std::size_t> due;
  };
  const Case cases[] = {
      {500ms, {}},          {1000ms, {0}},          {1500ms, {}},   {2100ms, {0, 1}},
      {3000ms, {}},         {3200ms, {0}},          {4100ms, {1}},  {10000ms, {0, 1, 2}},
      {10000ms, {}},        {9000ms, {}},  // a clock read twice, or earlier, runs nothing
  };
  for (const Case& c : cases) EXPECT_EQ(schedule.take_due(kStart + c.at), c.due) << c.at.count() << " ms";

  const std::vector<DutySchedule::Entry> entries = schedule.entries();
  ASSERT_EQ(entries.size(), 3u);
  const std::uint64_t runs[] = {4, 3, 1};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].runs, runs[i]) << entries[i].name;
    EXPECT_EQ(entries[i].lastRun, kStart + 10s) << entries[i].name;
  }
}

// What the test duties did, in order.
std::vector<std::string> done;
void under_lock_a(World&, std::time_t) { done.emplace_back("a"); }
void under_lock_b(World&, std::time_t now) { done.push_back("b@" + std::to_string(now)); }
void without_lock_c() { done.emplace_back("c"); }

// The duties that need no lock run after those under it, whatever their
// place in the table; the wall clock reaches the duties as given.
TEST(DutyRound, RunsTheDueDutiesOfItsTable) {
  ImportHarness h;
  const Duty duties[] = {
      {.name = "c", .period = 1s, .withoutLock = without_lock_c},
      {.name = "a", .period = 1s, .underLock = under_lock_a},
      {.name = "b", .period = 3s, .underLock = under_lock_b},
  };
  begin_duties(h.world(), duties, kStart);
  struct Case {
    std::chrono::seconds at;
    std::vector<std::string> done;
  };
  const Case cases[] = {
      {1s, {"a", "c"}}, {2s, {"a", "c"}}, {3s, {"a", "b@77", "c"}}, {3s, {}},
  };
  for (const Case& c : cases) {
    done.clear();
    run_due_duties(h.world(), duties, {kStart + c.at, 77});
    EXPECT_EQ(done, c.done) << c.at.count() << " s";
  }
}

}  // namespace
}  // namespace quorv::testing

// The weekly reset of the event claim through the periodic duties with a
// chosen clock: due once for the Wednesday 19:00:00 (local time) that falls
// between two checks, and to every open server slot only.
#include "world/event_claim.h"

#include <gtest/gtest.h>

#include "wire/opcodes.h"
#include "support/import_harness.h"

namespace quorv::testing {
namespace {

constexpr std::time_t kHour = 3600;
constexpr std::time_t kWeek = 7 * 24 * kHour;
// A Wednesday at 19:00:00 local time.
const std::time_t kMoment = local_time(2030, 1, 2, 19, 0, 0);

TEST(WeeklyResetMoment, LiesInTheIntervalOrNot) {
  struct Case {
    std::string what;
    std::time_t since, now;
    bool holds;
  };
  const Case cases[] = {
      {"the second before it to the moment", kMoment - 1, kMoment, true},
      {"a late pass past it", kMoment - 1, kMoment + 5, true},
      {"from the moment on", kMoment, kMoment + 1, false},
      {"an hour later", kMoment + kHour, kMoment + kHour + 1, false},
      {"up to one second before", kMoment - 10, kMoment - 1, false},
      {"the Tuesday before at 19:00", kMoment - 24 * kHour - 1, kMoment - 24 * kHour, false},
      {"the Thursday after at 19:00", kMoment + 24 * kHour - 1, kMoment + 24 * kHour, false},
      {"the next week", kMoment + kWeek - 1, kMoment + kWeek, true},
      {"a gap of two weeks", kMoment - kWeek - 1, kMoment + 1, true},
      {"no time passed", kMoment, kMoment, false},
      {"a clock set back", kMoment + 5, kMoment - 5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(holds_weekly_reset(c.since, c.now), c.holds) << c.what;
}

class WeeklyReset : public ::testing::Test {
 protected:
  void SetUp() override { h.open({0, 3}); }

  // Runs one pass at the time; true when it reset the claim, after checking
  // that every open slot, and only those, was told.
  bool pass_resets(std::time_t now) {
    h.world().eventClaimHolder = 4;
    h.world().eventClaim.fill(0xAB);
    h.after(std::chrono::seconds(1), now);
    const bool reset = h.world().eventClaimHolder == 10;
    EXPECT_EQ(h.world().eventClaim == decltype(h.world().eventClaim){}, reset);
    for (int slot = 0; slot < kServerSlots; ++slot) {
      const std::vector<Frame> frames = h.take(slot);
      if (!reset || (slot != 0 && slot != 3)) {
        EXPECT_TRUE(frames.empty()) << "slot " << slot;
        continue;
      }
      EXPECT_EQ(frames.size(), 2u) << "slot " << slot;
      if (frames.size() != 2) continue;
      EXPECT_EQ(frame_opcode(frames[0]), opcode::EventClaimed);
      EXPECT_EQ(frame_client_id(frames[0]), 0);
      EXPECT_EQ(frames[0].size(), 16u);
      EXPECT_EQ(i32_at(frames[0], 12), 10);
      EXPECT_EQ(frame_opcode(frames[1]), opcode::EventReset);
      EXPECT_EQ(frame_client_id(frames[1]), 0);
      EXPECT_EQ(frames[1].size(), kHeaderSize);
    }
    return reset;
  }

  ImportHarness h;
};

TEST_F(WeeklyReset, FiresOncePerWeekWhateverThePassesDrift) {
  EXPECT_FALSE(pass_resets(kMoment - 2));
  EXPECT_TRUE(pass_resets(kMoment + 3)) << "a pass that skipped the very second";
  EXPECT_FALSE(pass_resets(kMoment + 4));
  EXPECT_FALSE(pass_resets(kMoment + kHour));
  EXPECT_FALSE(pass_resets(kMoment + kWeek - 1));
  EXPECT_TRUE(pass_resets(kMoment + kWeek));
  EXPECT_FALSE(pass_resets(kMoment + kWeek + 1));
}

TEST_F(WeeklyReset, AClockSetBackDoesNotFireTheSameWeekAgain) {
  EXPECT_FALSE(pass_resets(kMoment - 1));
  EXPECT_TRUE(pass_resets(kMoment));
  EXPECT_FALSE(pass_resets(kMoment - 30));
  EXPECT_FALSE(pass_resets(kMoment - 1));
  EXPECT_FALSE(pass_resets(kMoment + 1));
}

// With no pass before it, the first pass looks at its own second only.
TEST_F(WeeklyReset, FirstPassFiresOnlyOnTheMomentItself) {
  EXPECT_FALSE(pass_resets(kMoment + 1));
  h.world().lastWeeklyCheck.reset();
  EXPECT_TRUE(pass_resets(kMoment));
}

}  // namespace
}  // namespace quorv::testing

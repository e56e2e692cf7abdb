// The lock after wrong passwords on its own clock: which failures count
// toward it, when it starts and when it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/login_throttle.h"

namespace quorv {
namespace {

// The throttle is handed the time with each call, so the tests move a made-up clock from this
// fixed point instead of waiting.
constexpr std::time_t kStart = 1'900'000'000;

struct Event {
  std::time_t at;  // seconds after kStart
  bool failure;    // a wrong password, else a look at the lock
  bool expected;   // count_failure: it locks; else: locked
};

TEST(LoginThrottleClock, FailuresWithinTheWindowLockForTheDuration) {
  // Three failures inside 60 seconds lock for 300. In the first case the third failure comes at
  // 59, so the lock ends at 59 + 300 = 359: still held at 358, open at 359. In the second, the
  // failure at 0 is gone by 60, and the lock waits for 30, 60 and 89.
  const LoginThrottleRule rule{3, 60, 300};
  const struct {
    std::string what;
    std::vector<Event> events;
  } cases[] = {
      {"three within the window lock, until the duration has passed",
       {{0, true, false}, {10, true, false}, {59, true, true}, {59, false, true}, {358, false, true},
        {359, false, false}}},
      {"a failure leaves the window after its 60 seconds",
       {{0, true, false}, {30, true, false}, {60, true, false}, {61, false, false}, {89, true, true}}},
      {"failures while locked do not lengthen the lock",
       {{0, true, false}, {1, true, false}, {2, true, true}, {100, true, false}, {301, false, true},
        {302, false, false}}},
  };
  for (const auto& c : cases) {
    LoginThrottle throttle;
    throttle.set_rule(rule);
    for (const Event& e : c.events) {
      const std::time_t now = kStart + e.at;
      // count_failure answers true just for the failure that starts a lock; one made during the
      // lock, as at 100 in the third case, answers false.
      const bool answer = e.failure ? throttle.count_failure("JOE", now) : throttle.locked("JOE", now);
      EXPECT_EQ(answer, e.expected) << c.what << ", at " << e.at;
    }
    EXPECT_FALSE(throttle.locked("ANN", kStart)) << c.what << ": another account";
  }
}

TEST(LoginThrottleClock, OffByDefaultAndUnlockedByHand) {
  LoginThrottle off;
  // Without set_rule no number of failures locks.
  for (int n = 0; n < 100; ++n) EXPECT_FALSE(off.count_failure("JOE", kStart));
  EXPECT_FALSE(off.locked("JOE", kStart));

  LoginThrottle throttle;
  throttle.set_rule({1, 60, 300});
  EXPECT_FALSE(throttle.unlock("JOE", kStart)) << "nothing to lift";
  EXPECT_TRUE(throttle.count_failure("JOE", kStart));
  EXPECT_TRUE(throttle.unlock("JOE", kStart + 1));
  EXPECT_FALSE(throttle.locked("JOE", kStart + 1));
}

TEST(LoginThrottleClock, HeldListsTheLockedAccountsByNameAndCountsAll) {
  LoginThrottle throttle;
  throttle.set_rule({1, 60, 300});
  EXPECT_TRUE(throttle.count_failure("BOB", kStart - 400));  // released at kStart - 100
  EXPECT_TRUE(throttle.count_failure("ZED", kStart));
  EXPECT_TRUE(throttle.count_failure("AMY", kStart + 10));
  EXPECT_TRUE(throttle.count_failure("KIM", kStart + 20));

  // The limit of 2 shortens the list but not the count: AMY, KIM and ZED are locked, and ZED, last
  // by name, is left out.
  const HeldLogins first = throttle.held(kStart + 30, 2);
  EXPECT_EQ(first.count, 3u) << "BOB's lock has ended";
  ASSERT_EQ(first.first.size(), 2u);
  EXPECT_EQ(first.first[0].name, "AMY");
  // Locked at 10 for 300 seconds, hence 310.
  EXPECT_EQ(first.first[0].until, kStart + 310);
  EXPECT_EQ(first.first[1].name, "KIM");

  EXPECT_TRUE(throttle.unlock("AMY", kStart + 31));
  const HeldLogins later = throttle.held(kStart + 31, 10);
  ASSERT_EQ(later.count, 2u);
  EXPECT_EQ(later.first[0].name, "KIM");
  EXPECT_EQ(later.first[1].name, "ZED");
  // KIM's lock is the last to end, at 20 + 300 = 320.
  EXPECT_EQ(throttle.held(kStart + 400, 10).count, 0u) << "every lock has ended";
}

}  // namespace
}  // namespace quorv

// The pieces of the login rules that need no server: the relog key's text and
// the slot read back from it, and the day count of a ban.
#include <sodium.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <regex>

#include <gtest/gtest.h>

#include "world/local_clock.h"
#include "requests/relog_key.h"

namespace quorv {
namespace {

TEST(RelogKeyTest, KeyTextCarriesKindEightNumbersAndSlot) {
  ASSERT_GE(sodium_init(), 0);
  const std::regex shape(R"(\*2( [1-9][0-9]{2}){8} -5)");
  for (int i = 0; i < 50; ++i) {
    const std::string key = make_relog_key(2, -5);
    ASSERT_TRUE(std::regex_match(key, shape)) << key;
    EXPECT_EQ(relog_slot(key), -5);
  }
  EXPECT_NE(make_relog_key(1, 0), make_relog_key(1, 0));
}

TEST(RelogKeyTest, SlotIsTheLastNumberOfTheKey) {
  const struct {
    const char* key;
    std::int32_t slot;
  } cases[] = {
      {"*1 123 456 789 101 112 131 415 161 7", 7},
      {"", 0},
      {"*1 abc", 0},
      {"*1 5 x", 5},
      {"1 2 +3", 3},
      {"9\xE3\x80\x80-4", -4},           // U+3000 is white space too
      {"4 99999999999", 4},             // not a 32-bit number
      {"4 2147483647", INT32_MAX},
      {"4 -2147483648 7x", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(relog_slot(c.key), c.slot) << c.key;
}

DateTime utc_date(std::time_t when) {
  std::tm t{};
  gmtime_r(&when, &t);
  return DateTime{t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec};
}

TEST(BanClockTest, DaysUntilCountsWholeDaysTowardZero) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::time_t now = std::time(nullptr);
  // The date's second is read as 0.
  EXPECT_EQ(days_until(utc_date(now + 3 * 86'400 - 30)), 2);
  EXPECT_EQ(days_until(utc_date(now + 3 * 86'400 + 120)), 3);
  EXPECT_EQ(days_until(utc_date(now - 2 * 86'400)), -2);
  EXPECT_EQ(days_until(utc_date(now + 3600)), 0);
  EXPECT_EQ(days_until(DateTime{1, 1, INT_MIN, 0, 0, 0}), 0);
  EXPECT_EQ(days_until(DateTime{1, INT_MIN, 2000, 0, 0, 0}), 0);
}

}  // namespace
}  // namespace quorv

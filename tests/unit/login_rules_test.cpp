// The pieces of the login rules that need no server: the relog key's text and
// the slot read back from it, and the day count of a ban.
#include <sodium.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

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

// A ban holds until the minute of its date has come, and not a second
// longer: the date's own second is read as 0.
TEST(BanClockTest, BanHoldsToTheMinuteOfItsDate) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::time_t minute = 1'900'000'020 - 1'900'000'020 % 60;  // some minute, second 0
  const struct {
    std::string what;
    std::time_t date;  // as written, second included
    std::time_t now;
    bool ahead;
  } cases[] = {
      {"a second before its minute", minute, minute - 1, true},
      {"at its minute", minute, minute, false},
      {"a second after", minute, minute + 1, false},
      {"its own second is not waited for", minute + 45, minute + 1, false},
      {"set until tomorrow, one second before", minute + 86'400, minute + 86'399, true},
      {"set until tomorrow, its whole last day", minute + 86'400, minute + 3600, true},
      {"long past", minute - 2 * 86'400, minute, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ahead(utc_date(c.date), c.now), c.ahead) << c.what;
  EXPECT_FALSE(is_ahead(DateTime{1, 1, INT_MIN, 0, 0, 0}, minute)) << "year out of range";
  EXPECT_FALSE(is_ahead(DateTime{1, INT_MIN, 2000, 0, 0, 0}, minute)) << "month out of range";
}

}  // namespace
}  // namespace quorv

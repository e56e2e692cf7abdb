// The lines of the activity log and the throttle that keeps a repeating
// failure from flooding it.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "base/activity_log.h"
#include "base/report_throttle.h"

namespace quorv {
namespace {

TEST(LogLine, StampLevelAndOneLinePerEvent) {
  struct Case {
    LogLevel level;
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {LogLevel::kInfo, "login conta=JOE", "INFO login conta=JOE"},
      {LogLevel::kWarn, "AVISO: não foi possível ler npc/TK", "WARN AVISO: não foi possível ler npc/TK"},
      {LogLevel::kError, "Falha", "ERROR Falha"},
      // A name sent by a peer may hold line breaks: it must not forge a line.
      {LogLevel::kInfo, "conta=A\nWARN forged\r\x7f\t", "INFO conta=A?WARN forged???"},
  };
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d )");
  for (const Case& c : cases) {
    const std::string line = stamped_log_line(c.level, c.text);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(line, found, stamp, std::regex_constants::match_continuous)) << line;
    EXPECT_EQ(line.substr(static_cast<std::size_t>(found.length())), c.shown);
  }
}

TEST(ReportThrottle, FirstAtOnceThenAtMostOneAPeriodWithTheCount) {
  using namespace std::chrono_literals;
  ReportThrottle throttle(60s);
  const ReportThrottle::Clock::time_point t0{};
  struct Step {
    std::uint64_t failures;
    std::chrono::seconds at;
    std::optional<std::uint64_t> reported;
    std::uint64_t pending;
  };
  const std::vector<Step> steps = {
      {0, 0s, std::nullopt, 0},   // nothing to report
      {1, 1s, 1, 0},              // the first at once
      {3, 2s, std::nullopt, 3},   // held back
      {2, 60s, std::nullopt, 5},  // 59 s after the report: still held
      {0, 61s, 5, 0},             // a period later: all held back
      {1, 62s, std::nullopt, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    EXPECT_EQ(throttle.note(step.failures, t0 + step.at), step.reported);
    EXPECT_EQ(throttle.pending(), step.pending);
  }
}

}  // namespace
}  // namespace quorv

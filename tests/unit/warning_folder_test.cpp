// Folding repeated warnings: what goes out at once, what is only counted, and
// when the count goes out.
#include "base/warning_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorv {
namespace {

using namespace std::chrono_literals;
using Clock = WarningFolder::Clock;

constexpr std::string_view kRepeated = " — repetido ";

TEST(WarningFolder, RepeatsOfOneKindAndSubjectAreCountedAndToldAtMostOnceAPeriod) {
  struct Step {
    Clock::duration at;  // since the start
    const char* kind;
    const char* subject;
    const char* line;
    std::optional<std::string> written;  // what note() gives
  };
  const Step steps[] = {
      {0s, "savemob3", "127.0.0.1 slot 0", "a1", "a1"},  // the first, at once
      {1s, "savemob3", "127.0.0.1 slot 0", "a2", std::nullopt},
      {2s, "savemob3", "127.0.0.1 slot 0", "a3", std::nullopt},
      {3s, "savemob3", "127.0.0.1 slot 1", "b1", "b1"},  // another subject: its own warning
      {4s, "savemob2", "127.0.0.1 slot 0", "c1", "c1"},  // another kind: its own warning
      {59s, "savemob3", "127.0.0.1 slot 0", "a4", std::nullopt},
      // A minute after the last line: the latest with the count since then.
      {60s, "savemob3", "127.0.0.1 slot 0", "a5", "a5 — repetido 4 vezes desde a linha anterior"},
      {61s, "savemob3", "127.0.0.1 slot 0", "a6", std::nullopt},
  };
  WarningFolder folder;
  const Clock::time_point start{};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    EXPECT_EQ(folder.note(step.kind, step.subject, step.line, start + step.at), step.written);
  }
  // The repeats stopped: the count goes out once its minute is over, not
  // before, and only once.
  EXPECT_TRUE(folder.due(start + 119s).empty());
  EXPECT_EQ(folder.due(start + 120s), std::vector<std::string>{"a6"});
  EXPECT_TRUE(folder.due(start + 121s).empty());
  // Quiet for a whole minute after its last line: the next is written at once.
  EXPECT_EQ(folder.note("savemob3", "127.0.0.1 slot 0", "a7", start + 181s), "a7");
}

TEST(WarningFolder, AStopTellsEveryCountLeft) {
  WarningFolder folder;
  const Clock::time_point start{};
  for (int n = 0; n < 5; ++n) static_cast<void>(folder.note("gravação", "JOE", "falhou", start + n * 1s));
  static_cast<void>(folder.note("gravação", "ANN", "falhou ANN", start));
  EXPECT_EQ(folder.due(start + 5s, true), std::vector<std::string>{"falhou — repetido 4 vezes desde a linha anterior"});
  EXPECT_TRUE(folder.due(start + 200s).empty());
}

TEST(WarningFolder, AFloodOverManySubjectsStaysFolded) {
  WarningFolder folder;
  const Clock::time_point start{};
  std::size_t written = 0;
  const std::size_t flood = WarningFolder::kMaxSubjects * 3;
  for (std::size_t n = 0; n < flood; ++n) {
    const std::string subject = "ACCOUNT" + std::to_string(n);
    if (folder.note("savemob3", subject, subject, start)) ++written;
  }
  // One line per subject kept, one for all the rest together.
  EXPECT_EQ(written, WarningFolder::kMaxSubjects + 1);
  const std::vector<std::string> counts = folder.due(start + 60s);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_NE(counts[0].find(kRepeated), std::string::npos) << counts[0];
}

}  // namespace
}  // namespace quorv

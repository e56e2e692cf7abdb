// The panel's parts that need no server: the figures it keeps, the
// Painel= line, what /health decides, and a page that stays safe whatever
// a peer or a warning line holds.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "base/activity_log.h"
#include "base/metrics.h"
#include "config/server_config.h"
#include "server/panel.h"
#include "store/store.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"
#include "support/forwarding_file_system.h"
#include "panel/panel_render.h"

namespace quorv {
namespace {

// A value equal to a bound falls at or below it: 0.5 and 1.0 give 2 for bound 1, 3.0 and 5.0 raise
// it to 4 for bound 5, and 7.0 makes 5 for bound 10. 11.0 and 100.0 are past the last bound, so
// they show only in the count of 7 and in the sum.
TEST(Histogram, BucketsAreCumulativeAndABoundItselfCountsInItsBucket) {
  Histogram histogram{1, 5, 10};
  for (const double value : {0.5, 1.0, 3.0, 5.0, 7.0, 11.0, 100.0}) histogram.observe(value);
  const Histogram::Reading reading = histogram.read();
  EXPECT_EQ(reading.bounds, (std::vector<double>{1, 5, 10}));
  EXPECT_EQ(reading.cumulative, (std::vector<std::uint64_t>{2, 4, 5}));
  EXPECT_EQ(reading.count, 7u);
  EXPECT_DOUBLE_EQ(reading.sum, 127.5);
}

// Two threads share each combination (odd t adds "feito", even t the other), so an update lost
// between them would leave a total below 2 x 1000.
TEST(CounterFamily, CountsEachCombinationApartFromManyThreads) {
  CounterFamily<2> family;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&family, t] {
      for (int i = 0; i < 1000; ++i) family.add({"ImportUser", t % 2 ? "feito" : "movido para err"});
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(family.value({"ImportUser", "feito"}), 2000u);
  EXPECT_EQ(family.value({"ImportUser", "movido para err"}), 2000u);
  EXPECT_EQ(family.value({"ImportCash", "feito"}), 0u);
  // Asking for the value of a combination never added answers 0 and must not create a row for it.
  EXPECT_EQ(family.read().size(), 2u);
}

// Counted under the kind the caller names (tests/unit/warning_kinds_test.cpp
// raises each for real), and kept for the page.
TEST(Warnings, EachLineIsCountedUnderItsKindAndKeptForThePage) {
  // The metrics outlive a single test, so the count is compared with its value beforehand rather
  // than with a fixed number. The last argument of the warning is how much it adds: one line here
  // counts as 3.
  const std::uint64_t before = metrics().warnings.value({"checksum"});
  log_warning(WarningKind::kChecksum, "checksum inválido endereço=1.2.3.4 slot=1 quadros_descartados=3", 3);
  EXPECT_EQ(metrics().warnings.value({"checksum"}), before + 3);
  EXPECT_EQ(recent_warnings().back().line, "checksum inválido endereço=1.2.3.4 slot=1 quadros_descartados=3");
}

TEST(Warnings, ARefusedConsoleCommandIsCountedButNotListedForThePage) {
  // The address differs from the one in the test above, so a line left over from there cannot
  // satisfy the final check. That check finds this line still newest, which shows that the refused
  // command was counted without being listed.
  const std::string listed = "checksum inválido endereço=1.2.3.5 slot=2 quadros_descartados=1";
  log_warning(WarningKind::kChecksum, listed);
  const std::uint64_t before = metrics().warnings.value({"console"});
  log_refused_command("console operação=\"account ban\" conta=NOSUCH uid=0 resultado=recusado");
  EXPECT_EQ(metrics().warnings.value({"console"}), before + 1);
  EXPECT_EQ(recent_warnings().back().line, listed);
}

// A port must lie in 1 to 65535 and be digits to the end, so 0, 65536, -1 and 9x all fail. Host
// names and IPv6 addresses are refused even with a valid port.
TEST(PanelAddress, OnlyAnIpv4AddressWithAPortIsTaken) {
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {"127.0.0.1:9100", true}, {"0.0.0.0:80", true},     {"127.0.0.1:0", false}, {"127.0.0.1:65536", false},
      {"127.0.0.1", false},     {":9100", false},         {"localhost:9100", false}, {"127.0.0.1:9x", false},
      {"[::1]:9100", false},    {"127.0.0.1:-1", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_panel_address(c.text).has_value(), c.taken) << c.text;
  EXPECT_TRUE(parse_panel_address("127.0.0.1:9100")->is_loopback());
  EXPECT_FALSE(parse_panel_address("192.168.0.2:9100")->is_loopback());

  ScratchDir dir;
  // The good line comes first, so a reader that kept the last valid value would still return an
  // address here.
  dir.write("serverip.txt", "Painel=127.0.0.1:9100\nPainel=nada\n");
  Warnings warnings;
  EXPECT_FALSE(read_server_ip(dir.path(), &warnings).panel) << "a bad later line turns the panel off";
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Painel=nada não é ENDEREÇO:PORTA"), std::string::npos) << warnings[0];
}

// Either flag alone is enough for a problem; the result tests false only when neither is set.
TEST(Health, StoppingOrHeldWritesAnswerAProblem) {
  EXPECT_FALSE(health_problem(false, false));
  EXPECT_TRUE(health_problem(true, false));
  EXPECT_TRUE(health_problem(false, true));
}

// The disk refuses every write and flush until the test lets it:
// replies are held, and the store says so for /health.
class BrokenDisk final : public ForwardingFileSystem {
 public:
  // Atomic because the test clears it while the store may be calling these methods from another
  // thread.
  std::atomic<bool> broken{true};
  Result<void> write_file(const Path& file, std::string_view data, Flush flush) override {
    if (broken) return path_failure(file, EIO);
    return real().write_file(file, data, flush);
  }
  Result<void> append_file(const Path& file, std::string_view data, Flush flush) override {
    if (broken) return path_failure(file, EIO);
    return real().append_file(file, data, flush);
  }
  Result<void> flush_folder(const Path& folder) override {
    if (broken) return path_failure(folder, EIO);
    return real().flush_folder(folder);
  }
  Result<void> flush_file(const Path& file) override {
    if (broken) return path_failure(file, EIO);
    return real().flush_file(file);
  }

 private:
};

// Polls every 20 ms and tests the condition before the deadline, so a condition already true
// returns without sleeping. The steady clock keeps a change of the system time from stretching or
// cutting the wait.
template <typename Condition>
bool within_seconds(int seconds, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Health, WritesHeldWhileTheDiskRefusesAndFreedWhenItComesBack) {
  ScratchDir dir;
  auto disk = std::make_shared<BrokenDisk>();
  AccountStore store(dir.path(), disk);
  // Opening has to succeed although the disk already refuses writes and flushes.
  ASSERT_TRUE(store.open());
  EXPECT_FALSE(store.counters().writesHeld);
  // The save is accepted while nothing can be written: success here does not mean that the account
  // is durable, which is what writesHeld reports.
  ASSERT_TRUE(store.save_account(sample_account("ann", 1)));
  EXPECT_TRUE(within_seconds(20, [&] { return store.counters().writesHeld.load(); }));
  disk->broken = false;
  EXPECT_TRUE(within_seconds(20, [&] { return !store.counters().writesHeld.load(); }));
  store.make_durable();
  // One save counts once, however many attempts the disk refused before it came back.
  EXPECT_EQ(store.counters().savesDurable.load(), 1u);
}

TEST(PanelRender, PageEscapesWhatPeersAndWarningsHold) {
  PanelFigures figures;
  figures.now = 1'000'000;
  figures.version = "1.1.0";
  figures.slots.push_back({0, "<script>alert(1)</script>", 3, figures.now - 65, true});
  figures.playersOnline = 3;
  // Each sample holds a time, the players online and a running total of saves. A rate therefore
  // needs two samples: the total goes from 10 to 70, while the players go from 1 to 3.
  const std::vector<MinuteSample> history{{figures.now - 120, 1, 10}, {figures.now - 60, 3, 70}};
  const std::vector<CounterFamily<1>::Row> logins{{{"senha errada"}, 2}};
  const std::vector<RecentWarning> warnings{{figures.now, "AVISO: <img src=x onerror=alert(1)> & \"aspas\""}};
  const std::string page = render_status_page({figures, history, logins, warnings});
  // The raw tags must be gone and the escaped text present, so a page that simply dropped the
  // hostile text would fail too. The first check also means that the page carries no script of its
  // own.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt; &amp; &quot;aspas&quot;"), std::string::npos);
  EXPECT_NE(page.find("<td>senha errada</td><td class=\"n\">2</td>"), std::string::npos);
  // One saves-per-second point: 60 saves in 60 s.
  EXPECT_NE(page.find("máximo 1 por segundo"), std::string::npos);
  EXPECT_NE(page.find("máximo 3 jogadores"), std::string::npos);
  // Two minutes old: the charts span those two minutes, oldest at the left.
  EXPECT_NE(page.find("<span>há 00h 02m 00s</span>"), std::string::npos);
  // Players held at 1 until the next sample, then 3 at its moment.
  EXPECT_NE(page.find("points=\"0.0,101.3 300.0,101.3 300.0,4.0 300.0,4.0 \""), std::string::npos) << page;
  EXPECT_EQ(page.find("http://"), std::string::npos) << "nothing fetched from elsewhere";
  EXPECT_EQ(page.find("https://"), std::string::npos) << "nothing fetched from elsewhere";
}

// The polyline of the chart with the given id, as its points.
std::vector<std::pair<double, double>> chart_points(const std::string& page, std::string_view id) {
  const std::size_t svg = page.find(fmt::format("<svg id=\"{}\"", id));
  // The search starts at the chart's own tag, so it takes the first point list after it and not
  // that of an earlier chart. The 8 skips the characters of points=" itself.
  const std::size_t start = page.find("points=\"", svg) + 8;
  std::istringstream points(page.substr(start, page.find('"', start) - start));
  std::vector<std::pair<double, double>> out;
  // Extraction splits on whitespace, so the blank the page leaves before the closing quote adds no
  // empty point. "300.0,4.0" becomes the pair 300 and 4.
  for (std::string point; points >> point;) {
    const std::size_t comma = point.find(',');
    out.emplace_back(std::stod(point.substr(0, comma)), std::stod(point.substr(comma + 1)));
  }
  return out;
}

// A sample a minute tells what was at that moment, not how it got there:
// every stretch of a chart is flat or upright, never a slope.
TEST(PanelRender, ChartsDrawStepsNotSlopes) {
  // The first history jumps up and down and ends with a shorter gap, 100 saves in 20 seconds. The
  // second never changes its player count or save total. The third gains one player a minute,
  // which joining the samples directly would draw as a slope.
  const std::vector<std::vector<MinuteSample>> cases = {
      {{0, 0, 0}, {60, 500, 0}, {120, 0, 6000}, {180, 20, 6000}, {200, 20, 6100}},
      {{0, 7, 100}, {60, 7, 100}},
      {{0, 0, 0}, {60, 1, 1}, {120, 2, 3}, {180, 3, 6}, {240, 4, 10}},
  };
  for (const auto& history : cases) {
    PanelFigures figures;
    figures.now = history.back().at;
    const std::string page = render_status_page({figures, history, {}, {}});
    for (const std::string_view id : {"grafico-jogadores", "grafico-gravacoes"}) {
      const auto points = chart_points(page, id);
      // Without this check a chart with no points would pass, since the loop below would have
      // nothing to compare.
      EXPECT_FALSE(points.empty()) << id;
      for (std::size_t i = 1; i < points.size(); ++i) {
        // Coordinates are printed with one decimal, so two different ones are at least 0.1 apart
        // and 0.05 accepts only equal ones.
        const bool flat = std::abs(points[i].second - points[i - 1].second) < 0.05;
        const bool upright = std::abs(points[i].first - points[i - 1].first) < 0.05;
        EXPECT_TRUE(flat || upright) << id << " slopes from point " << i - 1 << " of " << page;
      }
    }
  }
}

// A chart with nothing on it says so, instead of a maximum no sample had.
TEST(PanelRender, ChartsOfNothingSayThereWasNothing) {
  // A single sample gives no interval to measure saves over. In the second case the total is 5
  // throughout, so nothing was saved during the history even though the total is not zero. The
  // third peaks at 2 players before falling to 0, and the last goes from 5 to 65 saves in 60
  // seconds, one per second.
  const struct {
    std::vector<MinuteSample> history;
    bool players;
    bool saves;
  } cases[] = {
      {{{0, 0, 0}}, false, false},
      {{{0, 0, 5}, {60, 0, 5}, {120, 0, 5}}, false, false},
      {{{0, 2, 5}, {60, 0, 5}}, true, false},
      {{{0, 0, 5}, {60, 0, 65}}, false, true},
  };
  for (const auto& c : cases) {
    PanelFigures figures;
    figures.now = c.history.back().at;
    const std::string page = render_status_page({figures, c.history, {}, {}});
    // Each pair of checks wants exactly one of two texts, the maximum or the notice of nothing, so
    // a chart showing both or neither fails.
    EXPECT_EQ(page.find("máximo 1 por segundo") != std::string::npos, c.saves) << page;
    EXPECT_EQ(page.find("nenhuma gravação") != std::string::npos, !c.saves) << page;
    EXPECT_EQ(page.find("máximo 2 jogadores") != std::string::npos, c.players) << page;
    EXPECT_EQ(page.find("nenhum jogador online") != std::string::npos, !c.players) << page;
  }
}

// A name may hold any byte a peer sent: the page shows control bytes as the
// log does, so nothing is moved, hidden or recoloured by them.
TEST(PanelRender, ControlBytesShowAsTheLogShowsThem) {
  // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
  // the B would become part of it. Tab and newline are replaced like the other control bytes, one
  // question mark for each.
  EXPECT_EQ(html_escape("A\x01" "B\x7F" "\tC\n<"), "A?B??C?&lt;");
  PanelFigures figures;
  figures.now = 1'000'000;
  figures.slots.push_back({0, "10.0.0.1\r\x1b[2J", 0, figures.now, true});
  figures.loginLockOn = true;
  // The length covers the whole name: 4 letters, 3 backspaces and 3 letters make 10 bytes.
  figures.heldLogins = {1, {{std::string("EVIL\x08\x08\x08JOE", 10), figures.now + 60}}};
  const std::vector<RecentWarning> warnings{{figures.now, "login bloqueado conta=BAD\nNAME\x1b[31m"}};
  const std::string page = render_status_page({figures, {}, {}, warnings});
  for (const char c : page) {
    // Plain char may be signed, and the UTF-8 bytes of accented letters on the page would then be
    // negative and fail the comparison with 0x20.
    const auto byte = static_cast<unsigned char>(c);
    // Newlines are let through because the page uses them in its own markup. This loop therefore
    // cannot notice one that came from a warning; the check for BAD?NAME below does.
    EXPECT_TRUE((byte >= 0x20 && byte != 0x7F) || c == '\n') << "control byte " << int{byte} << " on the page";
  }
  EXPECT_NE(page.find("10.0.0.1??[2J"), std::string::npos);
  EXPECT_NE(page.find("EVIL???JOE"), std::string::npos);
  EXPECT_NE(page.find("conta=BAD?NAME?[31m"), std::string::npos);
}

TEST(PanelRender, HeldLoginsAreListedByNameAndTheRestCounted) {
  const std::time_t now = 1'000'000;
  // The held logins carry a total beside a list that can be shorter: 52 held with 2 listed leaves
  // "mais 50". The time shown is what remains, so a hold ending at now + 90 reads 00h 01m 30s.
  const struct {
    const char* what;
    bool on;
    HeldLogins held;
    std::vector<std::string> shown;
  } cases[] = {
      {"lock off", false, {}, {"bloqueio de login desligado"}},
      {"none held", true, {}, {"nenhuma conta retida"}},
      {"two of 52", true, {52, {{"ANN", now + 90}, {"JOE", now + 3600}}},
       {"<td>ANN</td>", "<td class=\"n\">00h 01m 30s</td>", "<td>JOE</td>", "e mais 50 conta(s)"}},
  };
  for (const auto& c : cases) {
    PanelFigures figures;
    figures.now = now;
    figures.loginLockOn = c.on;
    figures.heldLogins = c.held;
    const std::string page = render_status_page({figures, {}, {}, {}});
    for (const std::string& text : c.shown) EXPECT_NE(page.find(text), std::string::npos) << c.what << ": " << text;
  }
}

TEST(MinuteHistory, LoginsOfTheLastHourSubtractTheOldestSnapshot) {
  MinuteHistory history;
  history.record({0, 0, 0}, {{{"ok"}, 5}});
  for (int minute = 1; minute <= 70; ++minute) history.record({minute * 60, 0, 0}, {{{"ok"}, 5u + minute}});
  // These are the current counts, not a snapshot: 80 is already past the 75 recorded at minute 70.
  // Minute 10 held 15, so the hour has 80 - 15 = 65 logins.
  const auto last_hour = history.logins_in_last_hour({{{"ok"}, 80}, {{"banida"}, 1}});
  ASSERT_EQ(last_hour.size(), 2u);
  EXPECT_EQ(last_hour[0].value, 80u - (5 + 10)) << "the snapshot of minute 10 is an hour before minute 70";
  // "banida" appears in no snapshot, so its earlier count is taken as 0 and all of its value
  // belongs to the last hour.
  EXPECT_EQ(last_hour[1].value, 1u);
  // The samples are not cut to the hour used for logins: minutes 0 to 70 are all still there.
  EXPECT_EQ(history.samples().size(), 71u);
}

}  // namespace
}  // namespace quorv

// The panel's parts that need no server: the figures it keeps, the
// Painel= line, what /health decides, and a page that stays safe whatever
// a peer or a warning line holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

TEST(Histogram, BucketsAreCumulativeAndABoundItselfCountsInItsBucket) {
  Histogram histogram{1, 5, 10};
  for (const double value : {0.5, 1.0, 3.0, 5.0, 7.0, 11.0, 100.0}) histogram.observe(value);
  const Histogram::Reading reading = histogram.read();
  EXPECT_EQ(reading.bounds, (std::vector<double>{1, 5, 10}));
  EXPECT_EQ(reading.cumulative, (std::vector<std::uint64_t>{2, 4, 5}));
  EXPECT_EQ(reading.count, 7u);
  EXPECT_DOUBLE_EQ(reading.sum, 127.5);
}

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
  EXPECT_EQ(family.read().size(), 2u);
}

TEST(Warnings, EachLineIsCountedUnderItsKindAndKeptForThePage) {
  const struct {
    const char* line;
    const char* kind;
  } cases[] = {
      {"AVISO: conexão recusada de 10.0.0.9: endereço não autorizado", "conexao_recusada"},
      {"checksum inválido endereço=127.0.0.1 slot=0 quadros_descartados=1", "checksum"},
      {"AVISO: nem o diário nem os arquivos de conta chegam ao disco — respostas retidas até conseguir", "disco"},
      {"JOE - err, savemob2", "gravacao_recusada"},
      {"AVISO: serverip.txt linha 2: Porta=x não é uma porta de 0 a 65535 — usando 7514", "configuracao"},
      {"importação pasta=ImportBan arquivo=a.txt resultado=movido para err", "importacao"},
      {"something new", "outro"},
  };
  for (const auto& c : cases) EXPECT_EQ(warning_kind(c.line), c.kind) << c.line;

  const std::uint64_t before = metrics().warnings.value({"checksum"});
  note_warning("checksum inválido endereço=1.2.3.4 slot=1 quadros_descartados=1");
  EXPECT_EQ(metrics().warnings.value({"checksum"}), before + 1);
  EXPECT_EQ(recent_warnings().back().line, "checksum inválido endereço=1.2.3.4 slot=1 quadros_descartados=1");
}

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
  dir.write("serverip.txt", "Painel=127.0.0.1:9100\nPainel=nada\n");
  Warnings warnings;
  EXPECT_FALSE(read_server_ip(dir.path(), &warnings).panel) << "a bad later line turns the panel off";
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Painel=nada não é ENDEREÇO:PORTA"), std::string::npos) << warnings[0];
}

TEST(Health, StoppingOrHeldWritesAnswerAProblem) {
  EXPECT_FALSE(health_problem(false, false));
  EXPECT_TRUE(health_problem(true, false));
  EXPECT_TRUE(health_problem(false, true));
}

// The disk refuses every write and flush until the test lets it:
// replies are held, and the store says so for /health.
class BrokenDisk final : public ForwardingFileSystem {
 public:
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
  ASSERT_TRUE(store.open());
  EXPECT_FALSE(store.counters().writesHeld);
  ASSERT_TRUE(store.save_account(sample_account("ann", 1)));
  EXPECT_TRUE(within_seconds(20, [&] { return store.counters().writesHeld.load(); }));
  disk->broken = false;
  EXPECT_TRUE(within_seconds(20, [&] { return !store.counters().writesHeld.load(); }));
  store.make_durable();
  EXPECT_EQ(store.counters().savesDurable.load(), 1u);
}

TEST(PanelRender, PageEscapesWhatPeersAndWarningsHold) {
  PanelFigures figures;
  figures.now = 1'000'000;
  figures.version = "1.1.0";
  figures.slots.push_back({0, "<script>alert(1)</script>", 3, figures.now - 65, true});
  figures.playersOnline = 3;
  const std::vector<MinuteSample> history{{figures.now - 120, 1, 10}, {figures.now - 60, 3, 70}};
  const std::vector<CounterFamily<1>::Row> logins{{{"senha errada"}, 2}};
  const std::vector<RecentWarning> warnings{{figures.now, "AVISO: <img src=x onerror=alert(1)> & \"aspas\""}};
  const std::string page = render_status_page({figures, history, logins, warnings});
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
  EXPECT_NE(page.find("points=\"0.0,101.3 300.0,4.0 \""), std::string::npos);
  EXPECT_EQ(page.find("http://"), std::string::npos) << "nothing fetched from elsewhere";
  EXPECT_EQ(page.find("https://"), std::string::npos) << "nothing fetched from elsewhere";
}

TEST(MinuteHistory, LoginsOfTheLastHourSubtractTheOldestSnapshot) {
  MinuteHistory history;
  history.record({0, 0, 0}, {{{"ok"}, 5}});
  for (int minute = 1; minute <= 70; ++minute) history.record({minute * 60, 0, 0}, {{{"ok"}, 5u + minute}});
  const auto last_hour = history.logins_in_last_hour({{{"ok"}, 80}, {{"banida"}, 1}});
  ASSERT_EQ(last_hour.size(), 2u);
  EXPECT_EQ(last_hour[0].value, 80u - (5 + 10)) << "the snapshot of minute 10 is an hour before minute 70";
  EXPECT_EQ(last_hour[1].value, 1u);
  EXPECT_EQ(history.samples().size(), 71u);
}

}  // namespace
}  // namespace quorv

// The operators' panel through the real binary: /metrics read by the
// Prometheus project's own text parser, /health, the status page in a real
// headless browser, and hostile HTTP that must leave the game servers'
// side alone.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/warning_kind.h"
#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/ctl_process.h"
#include "support/sample_account.h"

namespace quorv::testing {
namespace {

const std::vector<std::uint16_t> kAccepted{opcode::AccountLoginOk, opcode::AccountInfo};

// Every sample of the exposition as "name{label="value",...}" (labels in
// the parser's order, sorted) to its value, as prometheus_client reads it.
// A parse error fails the script, and with it the test.
constexpr const char* kParseScript = R"(
import sys
from prometheus_client.parser import text_string_to_metric_families
for family in text_string_to_metric_families(open(sys.argv[1], encoding='utf-8').read()):
    for s in family.samples:
        labels = ','.join('%s="%s"' % (k, v) for k, v in sorted(s.labels.items()))
        print('%s{%s}\t%r' % (s.name, labels, s.value))
)";

struct Command {
  int status;
  std::string output;
};

Command run_command(const std::string& command) {
  Command result{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  result.status = ::pclose(pipe);
  return result;
}

// Debian's own interpreter, which sees Debian's python3-prometheus-client
// whatever other python3 comes first on the PATH.
constexpr const char* kPython = "/usr/bin/python3";

bool has_prometheus_parser() {
  return run_command(std::string(kPython) + " -c 'import prometheus_client.parser' 2>/dev/null").status == 0;
}

class PanelTest : public ::testing::Test {
 protected:
  // More lines for serverip.txt.
  virtual std::string more_settings() const { return {}; }

  void SetUp() override {
    panel_port_ = free_port();
    server_.write_file("serverip.txt", fmt::format("Porta={}\nPainel=127.0.0.1:{}\n{}", server_.port(),
                                                   panel_port_, more_settings()));
    ASSERT_TRUE(server_.start_and_wait()) << server_.stderr_text();
    ASSERT_TRUE(server_.wait_for_stdout(fmt::format("painel ouvindo em http://127.0.0.1:{}/", panel_port_)))
        << server_.stdout_text() << server_.stderr_text();
  }

  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", panel_port_);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    return client.Get(path);
  }

  std::map<std::string, double> scrape() {
    const httplib::Result res = get("/metrics");
    if (!res || res->status != 200) {
      ADD_FAILURE() << "no /metrics";
      return {};
    }
    const std::filesystem::path file = server_.work_dir() / "../metrics.txt";
    std::ofstream(file) << res->body;
    const std::filesystem::path script = server_.work_dir() / "../parse.py";
    std::ofstream(script) << kParseScript;
    const Command parsed = run_command(fmt::format("{} {} {}", kPython, script.string(), file.string()));
    EXPECT_EQ(parsed.status, 0) << "the parser refused the exposition:\n" << res->body;
    std::map<std::string, double> samples;
    std::istringstream lines(parsed.output);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos) samples[line.substr(0, tab)] = std::stod(line.substr(tab + 1));
    }
    return samples;
  }

  std::uint16_t panel_port_ = 0;
  ServerProcess server_;
};

// A login, a failed login and a save, each seen in the figures a
// Prometheus server would read.
TEST_F(PanelTest, MetricsParseAndMoveWithLoginsAndSaves) {
  if (!has_prometheus_parser()) GTEST_SKIP() << "python3-prometheus-client não instalado: métricas não conferidas";
  const auto before = scrape();
  EXPECT_EQ(before.at("quorvd_build_info{version=\"1.1.0\"}"), 1);
  EXPECT_EQ(before.at("quorvd_slots_connected{}"), 0);
  EXPECT_EQ(before.count("quorvd_logins_total{result=\"ok\"}"), 0u);
  EXPECT_EQ(before.at("quorvd_login_duration_seconds_count{}"), 0);
  EXPECT_GT(before.at("process_resident_memory_bytes{}"), 0);

  Account account = sample_account("PANELJOE", 1);
  account.password.set("pw");
  put_account(server_, account);
  const auto game = connect_open(server_);
  ASSERT_TRUE(game);
  ASSERT_EQ(opcodes_of(exchange(*game, opcode::AccountLogin, 3, login_body("PANELJOE", "wrong"))),
            std::vector<std::uint16_t>{opcode::PasswordWrong});
  ASSERT_EQ(opcodes_of(exchange(*game, opcode::AccountLogin, 3, login_body("PANELJOE", "pw"))), kAccepted);
  ASSERT_FALSE(exchange(*game, opcode::CharacterLogin, 3, character_login_body(0)).empty());
  EXPECT_TRUE(exchange(*game, opcode::CharacterSave, 3, save_of(account, 0)).empty());

  const auto after = scrape();
  EXPECT_EQ(after.at("quorvd_logins_total{result=\"ok\"}"), 1);
  EXPECT_EQ(after.at("quorvd_logins_total{result=\"senha errada\"}"), 1);
  EXPECT_EQ(after.at("quorvd_login_duration_seconds_count{}"), 2);
  EXPECT_EQ(after.at("quorvd_login_duration_seconds_bucket{le=\"+Inf\"}"), 2);
  EXPECT_EQ(after.at("quorvd_slots_connected{}"), 1);
  EXPECT_EQ(after.at("quorvd_slot_players{peer=\"127.0.0.1\",slot=\"0\"}"), 1);
  EXPECT_EQ(after.at("quorvd_players_online{}"), 1);
  // The save's reply came after it was durable, so it is counted already.
  EXPECT_GE(after.at("quorvd_saves_durable_total{}"), before.at("quorvd_saves_durable_total{}") + 1);
  EXPECT_GE(after.at("quorvd_journal_flushes_total{}"), 1);
  EXPECT_GE(after.at("quorvd_journal_flush_duration_seconds_count{}"), 1);
  EXPECT_GE(after.at("quorvd_journal_batch_items_sum{}"), 1);
  EXPECT_EQ(after.at("quorvd_writes_held{}"), 0);
  EXPECT_GT(after.at("process_cpu_seconds_total{}"), 0);
}

TEST_F(PanelTest, HealthAnswersOkAndOnlyReadsAreServed) {
  const httplib::Result health = get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "ok\n");
  httplib::Client client("127.0.0.1", panel_port_);
  const httplib::Result post = client.Post("/metrics", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  const httplib::Result unknown = get("/quorvd.sock");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

// A TCP socket to the panel on 127.0.0.1 with a 5 s limit on the given
// direction (SO_RCVTIMEO or SO_SNDTIMEO); connected when the answer is 0.
int connect_to_panel(std::uint16_t port, int timeout_option, int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, timeout_option, &timeout, sizeof timeout);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Raw bytes to the panel; whatever it answers (or not) within the timeout.
std::string send_raw(std::uint16_t port, const std::string& bytes) {
  int fd = -1;
  std::string answer;
  if (connect_to_panel(port, SO_RCVTIMEO, fd) == 0) {
    static_cast<void>(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

TEST_F(PanelTest, HostileRequestsLeaveTheGameServersAlone) {
  const auto game = connect_open(server_);
  ASSERT_TRUE(game);
  // The library may take a request with a bad length as one without a
  // body; the rest must never be answered as if all were well.
  struct Case {
    const char* what;
    std::string bytes;
    bool mayAnswer = false;
  };
  const Case cases[] = {
      {"garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(500, '\xff')},
      {"no version", "GET /\r\n\r\n"},
      {"huge path", "GET /" + std::string(100'000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"huge header", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(200'000, 'b') + "\r\n\r\n"},
      {"large body", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\n" + std::string(100'000, 'c')},
      {"bad length", "GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", true},
      {"chunked lie", "GET /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n",
       true},
  };
  for (const Case& c : cases) {
    const std::string answer = send_raw(panel_port_, c.bytes);
    if (!c.mayAnswer) {
      EXPECT_EQ(answer.find("200 OK"), std::string::npos) << c.what << ": " << answer.substr(0, 200);
    }
  }
  // More idle connections than the panel serves at once, all opened at once
  // (a connect does not wait for the panel to take it): they wait or are cut,
  // and game servers are not kept waiting meanwhile.
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(panel_port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static_cast<void>(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to));
    idle.push_back(fd);
  }
  Account account = sample_account("STILLHERE", 1);
  account.password.set("pw");
  put_account(server_, account);
  const auto second = connect_open(server_);
  ASSERT_TRUE(second);
  EXPECT_EQ(opcodes_of(exchange(*game, opcode::AccountLogin, 1, login_body("STILLHERE", "pw"))), kAccepted);
  for (const int fd : idle) ::close(fd);

  // Once the flood is gone the panel answers again.
  int status = 0;
  for (int tries = 0; tries < 30 && status == 0; ++tries) {
    if (const httplib::Result health = get("/health")) {
      status = health->status;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  EXPECT_EQ(status, 200);
}

// Clients that send half a request and then nothing (a stalled proxy, a
// port scanner, a hostile peer) must not stand between a watchdog and
// /health, or a load balancer would fail a healthy server over. They are
// held open while the answers are timed: the bound is far below the seconds
// each of them may keep a connection, and far above an answer's time.
TEST_F(PanelTest, StalledClientsDoNotDelayHealthOrMetrics) {
  std::vector<int> stalled;
  for (int i = 0; i < 40; ++i) {
    int fd = -1;
    ASSERT_EQ(connect_to_panel(panel_port_, SO_SNDTIMEO, fd), 0) << i;
    const std::string half = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: sta";
    ASSERT_EQ(::send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
    stalled.push_back(fd);
  }
  for (const char* path : {"/health", "/metrics", "/health"}) {
    const auto asked = std::chrono::steady_clock::now();
    const httplib::Result answer = get(path);
    const auto waited = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 200) << path;
    EXPECT_LT(waited, std::chrono::seconds(1))
        << path << " took " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
  }
  for (const int fd : stalled) ::close(fd);
}

// The server's resident memory in KiB, from /proc.
std::uint64_t resident_kib(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
  }
  return 0;
}

// Headers streamed without end: the connection is cut long before they
// could fill the server's memory.
TEST_F(PanelTest, HeaderFloodIsCut) {
  const std::uint64_t before = resident_kib(server_.pid());
  ASSERT_GT(before, 0u);
  int fd = -1;
  ASSERT_EQ(connect_to_panel(panel_port_, SO_SNDTIMEO, fd), 0);
  std::string chunk = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 1000; ++i) chunk += fmt::format("X-{}: {}\r\n", i, i);
  std::size_t sent = 0;
  constexpr std::size_t kFlood = 64u << 20;
  while (sent < kFlood) {
    const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);
  EXPECT_LT(sent, kFlood) << "the panel read 64 MB of headers";
  EXPECT_LT(resident_kib(server_.pid()), before + 8 * 1024) << "the headers sent stayed in the server's memory";
  const httplib::Result health = get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

bool has_chromium() { return run_command("command -v chromium >/dev/null 2>&1").status == 0; }

// The page as a person's browser shows it: headless Chromium loads it and
// dumps the DOM it built.
Command page_in_browser(const ServerProcess& server, std::uint16_t panel_port) {
  const std::filesystem::path profile = server.work_dir() / "../chromium-profile";
  std::filesystem::create_directories(profile);
  return run_command(fmt::format(
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync --user-data-dir={} "
      "--dump-dom http://127.0.0.1:{}/ 2>/dev/null",
      profile.string(), panel_port));
}

TEST_F(PanelTest, PageInABrowserShowsTheSlotsAndTheCharts) {
  if (!has_chromium()) GTEST_SKIP() << "chromium não instalado: a página não foi aberta num navegador";
  Account account = sample_account("BROWSED", 1);
  account.password.set("pw");
  put_account(server_, account);
  const auto first = connect_open(server_);
  const auto second = connect_open(server_);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(opcodes_of(exchange(*second, opcode::AccountLogin, 9, login_body("BROWSED", "pw"))), kAccepted);

  const Command browser = page_in_browser(server_, panel_port_);
  ASSERT_EQ(browser.status, 0) << browser.output;
  const std::string& dom = browser.output;
  const std::size_t table = dom.find("<table id=\"slots\">");
  ASSERT_NE(table, std::string::npos) << dom;
  const std::string slots = dom.substr(table, dom.find("</table>", table) - table);
  // Both game servers, the second with its one player.
  EXPECT_NE(slots.find("<td>0</td><td>127.0.0.1</td><td class=\"n\">0</td>"), std::string::npos) << slots;
  EXPECT_NE(slots.find("<td>1</td><td>127.0.0.1</td><td class=\"n\">1</td>"), std::string::npos) << slots;
  EXPECT_NE(dom.find("<svg id=\"grafico-jogadores\""), std::string::npos);
  EXPECT_NE(dom.find("<svg id=\"grafico-gravacoes\""), std::string::npos);
  EXPECT_NE(dom.find("<polyline"), std::string::npos);
  EXPECT_NE(dom.find("<td>ok</td><td class=\"n\">1</td>"), std::string::npos) << "the hour's logins";
}

// The lock for wrong passwords on at its strictest: one wrong password
// locks the account.
class PanelWithLoginLockTest : public PanelTest {
 protected:
  std::string more_settings() const override { return "BloqueioLogin=1 300 900\n"; }
};

// What an operator must see on the page, and nothing more: the account the
// lock holds, its name with the bell a peer put into it shown as the log
// shows it; the lock's warning among the latest warnings, and not an
// operator's mistyped console command.
TEST_F(PanelWithLoginLockTest, PageInABrowserListsHeldAccountsWithoutRawControlBytes) {
  if (!has_chromium()) GTEST_SKIP() << "chromium não instalado: a página não foi aberta num navegador";
  const std::string name = "EVIL\x07" "BELL";
  Account account = sample_account(name, 1);
  account.password.set("pw");
  put_account(server_, account);
  const auto game = connect_open(server_);
  ASSERT_TRUE(game);
  ASSERT_EQ(opcodes_of(exchange(*game, opcode::AccountLogin, 3, login_body(name, "wrong"))),
            std::vector<std::uint16_t>{opcode::PasswordWrong});
  const CtlRun typo = run_quorvctl(server_.work_dir(), {"account", "ban", "NOSUCH", "1", "31/12/2030"});
  EXPECT_NE(typo.status, 0) << typo.out << typo.err;
  ASSERT_TRUE(server_.wait_for_log("WARN console operação=\"account ban\" conta=NOSUCH")) << server_.log_text();
  ASSERT_TRUE(server_.wait_for_log("WARN login bloqueado conta=EVIL?BELL")) << server_.log_text();

  const Command browser = page_in_browser(server_, panel_port_);
  ASSERT_EQ(browser.status, 0) << browser.output;
  const std::string& dom = browser.output;
  EXPECT_EQ(dom.find('\x07'), std::string::npos) << "a raw control byte on the page";
  const std::size_t table = dom.find("<table id=\"retidas\">");
  ASSERT_NE(table, std::string::npos) << dom;
  const std::string held = dom.substr(table, dom.find("</table>", table) - table);
  EXPECT_NE(held.find("<td>EVIL?BELL</td>"), std::string::npos) << held;
  const std::size_t list = dom.find("<ol id=\"avisos\"");
  ASSERT_NE(list, std::string::npos) << dom;
  const std::string warnings = dom.substr(list, dom.find("</ol>", list) - list);
  EXPECT_NE(warnings.find("login bloqueado conta=EVIL?BELL"), std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("NOSUCH"), std::string::npos) << "a refused console command among the warnings";

  const CtlRun status = run_quorvctl(server_.work_dir(), {"status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("bloqueio de login: 1 conta(s) retida(s)\nretida: EVIL?BELL por mais "),
            std::string::npos)
      << status.out;
}

TEST_F(PanelWithLoginLockTest, MetricsCountTheHeldAccounts) {
  if (!has_prometheus_parser()) GTEST_SKIP() << "python3-prometheus-client não instalado: métricas não conferidas";
  EXPECT_EQ(scrape().at("quorvd_login_locked_accounts{}"), 0);
  Account account = sample_account("GUESSED", 1);
  account.password.set("pw");
  put_account(server_, account);
  const auto game = connect_open(server_);
  ASSERT_TRUE(game);
  ASSERT_EQ(opcodes_of(exchange(*game, opcode::AccountLogin, 3, login_body("GUESSED", "wrong"))),
            std::vector<std::uint16_t>{opcode::PasswordWrong});
  EXPECT_EQ(scrape().at("quorvd_login_locked_accounts{}"), 1);
  const CtlRun unlock = run_quorvctl(server_.work_dir(), {"account", "unlock", "GUESSED"});
  EXPECT_EQ(unlock.status, 0) << unlock.out << unlock.err;
  EXPECT_EQ(scrape().at("quorvd_login_locked_accounts{}"), 0);
}

// Warnings the running process raises are counted under the kinds they are
// raised as: every kind listed from the start, none under a catch-all.
TEST_F(PanelTest, WarningsAreCountedUnderTheKindsTheyAreRaisedAs) {
  const CtlRun refused = run_quorvctl(server_.work_dir(), {"account", "cash", "nobody", "5"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  auto client = connect_open(server_);
  ASSERT_TRUE(client);
  for (int n = 0; n < 3; ++n) {
    Frame frame = client->finish(plain_frame(opcode::AccountLogout, 1, std::string_view()));
    frame[3] ^= 0xFF;  // the checksum byte
    ASSERT_TRUE(client->send_raw(frame));
    pending(*client);
  }
  std::vector<std::unique_ptr<GameClient>> more;
  for (int n = 1; n < 10; ++n) {
    more.push_back(connect_open(server_));
    ASSERT_TRUE(more.back());
  }
  auto eleventh = GameClient::connect(server_.port());
  ASSERT_TRUE(eleventh);
  EXPECT_TRUE(eleventh->closed_by_server());
  ASSERT_TRUE(server_.wait_for_log("checksum inválido endereço=")) << server_.log_text();
  ASSERT_TRUE(server_.wait_for_log("resultado=recusado motivo=conta inexistente")) << server_.log_text();
  ASSERT_TRUE(server_.wait_for_log("motivo=sem slot livre")) << server_.log_text();

  const httplib::Result res = get("/metrics");
  ASSERT_TRUE(res && res->status == 200);
  const auto value = [&](std::string_view kind) {
    const std::string series = fmt::format("quorvd_warnings_total{{kind=\"{}\"}} ", kind);
    const std::size_t at = res->body.find(series);
    return at == std::string::npos ? -1.0 : std::stod(res->body.substr(at + series.size()));
  };
  for (const std::string_view kind : kWarningKindLabels) EXPECT_GE(value(kind), 0) << kind << "\n" << res->body;
  EXPECT_EQ(value("checksum"), 3) << "each bad frame, reported on one line or not";
  EXPECT_EQ(value("console"), 1);
  EXPECT_EQ(value("conexao_recusada"), 1);
  EXPECT_GE(value("configuracao"), 1) << "ServerIndex unresolved";
  EXPECT_EQ(res->body.find("kind=\"outro\""), std::string::npos) << res->body;
}

}  // namespace
}  // namespace quorv::testing

// The admin console of the real binary: quorvctl against a running quorvd
// over quorvd.sock, the console's refusals, hostile request lines, and what
// start-up does with whatever already stands at the socket's path.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unix_socket.h"
#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/ctl_process.h"
#include "support/sample_account.h"
#include "support/text_checks.h"

namespace quorv::testing {
namespace {

// One raw exchange with the console: the bytes sent, everything it answered.
std::string raw_exchange(const std::filesystem::path& socket, std::string_view request) {
  // Sends the bytes unchanged and returns the whole answer, so a test can compare the console's
  // protocol lines themselves rather than what quorvctl makes of them. A failed connection or read
  // comes back as text in parentheses, which matches no expected reply and shows up in the failure
  // message.
  const int fd = connect_unix(socket);
  if (fd < 0) return "(no connection)";
  set_socket_timeout(fd, 10s);
  // The write's result is dropped on purpose: a console that refuses an overlong line may stop
  // reading early, and the reply alone decides the test.
  static_cast<void>(write_all(fd, request));
  ::shutdown(fd, SHUT_WR);
  // The half-close above gives the console an end of input while the reply can still come back, so
  // even an empty request gets its answer. The read ends when the console closes its side and
  // takes at most 1 << 20 bytes, 1 MiB.
  const std::string reply = read_to_end(fd, 1 << 20).value_or("(no reply)");
  ::close(fd);
  return reply;
}

// One server serves every test of this suite, so accounts and log lines outlive the test that made
// them. Each test therefore works on an account name of its own, and checks on the log see what
// the earlier tests wrote too.
class AdminConsoleTest : public SharedServerTest<AdminConsoleTest> {
 protected:
  static void SetUpTestSuite() { start_suite(1); }

  // Runs quorvctl in the server's work folder, where quorvd.sock stands. The input is for commands
  // that read from it, such as a password given as "-".
  static CtlRun ctl(const std::vector<std::string>& args, std::string_view input = {}) {
    return run_quorvctl(server_->work_dir(), args, input);
  }
  static std::filesystem::path socket_path() { return server_->work_dir() / "quorvd.sock"; }
};

// The steps build on each other: the login over the game connection is what makes the online list,
// the "cópia online" answer and the kick possible. The name is typed in lower case and comes back
// as CAROL.
TEST_F(AdminConsoleTest, AccountMadeOverTheConsoleLogsInAndIsSeenOnline) {
  const CtlRun created = ctl({"account", "create", "carol", "secret", "3"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_TRUE(contains(created.out, "feito"));

  constexpr std::uint16_t kClient = 11;
  const auto login = exchange(slot(0), opcode::AccountLogin, kClient, login_body("CAROL", "secret"));
  ASSERT_FALSE(login.empty());
  EXPECT_EQ(login.front().opcode(), opcode::AccountLoginOk);

  const CtlRun online = ctl({"online"});
  EXPECT_EQ(online.status, 0);
  EXPECT_TRUE(contains(online.out, "slot 0: 127.0.0.1, 1 jogador(es)")) << online.out;
  EXPECT_TRUE(contains(online.out, "cliente 11: CAROL, sem personagem")) << online.out;

  const CtlRun status = ctl({"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_TRUE(contains(status.out, "slots em uso: 1 de 10")) << status.out;
  // Only the duty's name and period are matched; the rest of the line is left open.
  for (const char* duty : {"tarefa ImportUser: a cada 1 s, ", "tarefa ImportCash: a cada 2 s, ",
                           "tarefa página de estado: a cada 30 s, ", "tarefa reinício semanal do evento: a cada 1 s, "}) {
    EXPECT_TRUE(contains(status.out, duty)) << status.out;
  }

  const CtlRun shown = ctl({"account", "show", "carol"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "") << "quiet on success";
  EXPECT_TRUE(contains(shown.out, "<username>CAROL</username>")) << shown.out;
  // Which copy it was stays in the console's own answer, for scripts that ask.
  const std::string raw = raw_exchange(socket_path(), "account show carol\n");
  EXPECT_TRUE(raw.ends_with(".ok cópia online (slot 0, cliente 11)\n")) << raw;

  const CtlRun kicked = ctl({"kick", "carol"});
  EXPECT_EQ(kicked.status, 0) << kicked.err;
  // quorvctl runs as a child of this test, so the uid in the audit line is the test's own.
  EXPECT_TRUE(server_->wait_for_log("INFO console operação=\"kick\" conta=CAROL uid=" + std::to_string(::getuid()) +
                                    " resultado=feito"))
      << server_->log_text();
  // The kick must also reach the game server: its frame arrives on the connection that logged the
  // account in and carries the same client id, 11.
  const auto frames = pending(slot(0));
  const ReceivedFrame* kick = find_opcode(frames, opcode::AccountKick);
  ASSERT_NE(kick, nullptr);
  EXPECT_EQ(kick->client_id(), kClient);
}

TEST_F(AdminConsoleTest, ChangesReachTheStoredAccount) {
  // The starting cash of 10 shows that the command adds and does not replace: 10 + 250 gives 260.
  Account start = sample_account("ERIN", 2);
  start.cash = 10;
  put_account(*server_, start);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::function<void(const Account&)> check;
  };
  // The cases run in order on the same account, so each starts from what the one before left; the
  // unban proves something only because the ban came first.
  const Case cases[] = {
      {{"account", "cash", "erin", "250"}, "", [](const Account& a) { EXPECT_EQ(a.cash, 260u); }},
      {{"account", "item", "erin", "1234", "1", "2"}, "",
       [](const Account& a) { EXPECT_EQ(a.storageItems[0], (Item{1234, 1, 2, 0, 0, 0, 0})); }},
      {{"account", "ban", "erin", "2", "1/2/2030"}, "",
       [](const Account& a) {
         EXPECT_EQ(a.banType, 2u);
         // The date is read as day/month/year: 1/2/2030 is day 1 of month 2.
         EXPECT_EQ((std::array{a.banDate.day, a.banDate.month, a.banDate.year}), (std::array{1, 2, 2030}));
       }},
      {{"account", "unban", "erin"}, "", [](const Account& a) { EXPECT_EQ(a.banType, 0u); }},
      {{"account", "password", "erin", "-"}, "newpw\n",
       [](const Account& a) { EXPECT_EQ(a.password.text(), "newpw"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const CtlRun run = ctl(c.args, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    // The account is read once, without polling, so the change has to be stored by the time
    // quorvctl exits.
    const std::optional<Account> stored = stored_account(*server_, "ERIN");
    ASSERT_TRUE(stored);
    c.check(*stored);
  }
}

TEST_F(AdminConsoleTest, RefusalsSayWhyAndChangeNothing) {
  const Account dave = sample_account("DAVE", 3);
  put_account(*server_, dave);
  struct Case {
    std::vector<std::string> args;
    std::string why;
  };
  // DAVE exists but is not logged in, so the kick is refused for being offline and not for an
  // unknown name. The amounts "abc" and "-5" get the same answer, and item 0 falls just below the
  // lowest number taken, 1.
  const Case cases[] = {
      {{"account", "create", "dave", "x"}, "conta já existe"},
      {{"account", "create", "com1", "x"}, "nome reservado"},
      {{"account", "cash", "dave", "abc"}, "quantia: esperado um número de 1 a 2147483647"},
      {{"account", "cash", "dave", "-5"}, "quantia: esperado um número de 1 a 2147483647"},
      {{"account", "cash", "nobody", "5"}, "conta inexistente"},
      {{"account", "item", "dave", "0"}, "item: esperado um número de 1 a 65535"},
      {{"account", "ban", "dave", "1", "1-2-2030"}, "formato: esperado \"nome tipo dia/mês/ano\""},
      {{"kick", "dave"}, "a conta não está online"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CtlRun run = ctl(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "erro: " + c.why)) << run.err;
  }
  // The whole account is compared after all the refusals, so a change left by one of them shows
  // here. The second check makes sure that giving cash to an unknown name did not create it.
  EXPECT_EQ(stored_account(*server_, "DAVE"), dave);
  EXPECT_FALSE(stored_account(*server_, "NOBODY"));
}

// A bad command line is exit status 2 whichever command it is, whether
// quorvctl or the server counts the arguments; half an effect pair is one.
// Every refusal says "erro:" first.
TEST_F(AdminConsoleTest, WrongArityExitsTwoAndErrorsSayErro) {
  // The account exists, so the refusals below rest on the argument count and not on a missing
  // name.
  put_account(*server_, sample_account("GWEN", 5));
  const std::vector<std::string> usages[] = {
      {"status", "x"},
      {"kick"},
      {"kick", "gwen", "x"},
      {"account", "create", "gwen"},
      {"account", "cash", "gwen"},
      {"account", "ban", "gwen", "1"},
      {"account", "item", "gwen", "412", "1"},
      {"account", "item", "gwen", "412", "1", "2", "3"},
      {"account", "show"},
      {"account", "show", "gwen", "x"},
      {"account", "list", "x"},
      {"check", "x"},
      {"backup"},
      {"journal", "verify", "x"},
  };
  for (const auto& args : usages) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CtlRun run = ctl(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(run.err.starts_with("uso: ")) << run.err;
  }
  EXPECT_TRUE(contains(ctl({"account", "create", "gwen"}).err, "uso: account create NOME SENHA [ACESSO]"));
  const Account before = stored_account(*server_, "GWEN").value();
  EXPECT_EQ(before.storageItems, sample_account("GWEN", 5).storageItems) << "half a pair gave nothing";

  const std::vector<std::string> errors[] = {
      {"account", "cash", "nobody", "5"},
      {"kick", "gwen"},
  };
  for (const auto& args : errors) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CtlRun run = ctl(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("erro: ")) << run.err;
  }
  // No socket stands in this subfolder, so quorvctl fails to connect. That is status 1, as for a
  // refusal, and not the 2 of a bad command line.
  const CtlRun no_server = run_quorvctl(server_->work_dir() / "account", {"status"});
  EXPECT_EQ(no_server.status, 1);
  EXPECT_TRUE(no_server.err.starts_with("erro: ")) << no_server.err;
}

// The password stays off the screen unless asked for, and asking is
// audited; a kick, done or refused, is audited; under sudo the user sudo
// names joins the uid, marked as the client's word.
TEST_F(AdminConsoleTest, SecretsAndKicksAreAuditedWithTheUserSudoNames) {
  // sample_account gives number 6 the password "pw6". The token gets a value too, so that both
  // secrets can be searched for in the output.
  Account henry = sample_account("HENRY", 6);
  henry.token.set("tok6");
  put_account(*server_, henry);

  const CtlRun hidden = ctl({"account", "show", "henry"});
  ASSERT_EQ(hidden.status, 0) << hidden.err;
  EXPECT_TRUE(contains(hidden.out, "<password>(oculta)</password>")) << hidden.out;
  EXPECT_FALSE(contains(hidden.out, "pw6")) << hidden.out;
  EXPECT_FALSE(contains(hidden.out, "tok6")) << hidden.out;

  ::setenv("SUDO_USER", "alice", 1);
  // Both commands inherit SUDO_USER from this process. It is unset right after them, or the later
  // tests' commands would be audited under alice as well.
  const CtlRun shown = ctl({"account", "show", "henry", "--senha"});
  const CtlRun kicked = ctl({"kick", "henry"});
  ::unsetenv("SUDO_USER");
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(contains(shown.out, "<password>pw6</password>")) << shown.out;
  EXPECT_EQ(kicked.status, 1);

  const std::string caller = "uid=" + std::to_string(::getuid()) + " sudo_user=alice (dito pelo cliente)";
  EXPECT_TRUE(server_->wait_for_log("INFO console operação=\"account show --senha\" conta=HENRY " + caller +
                                    " resultado=feito"))
      << server_->log_text();
  EXPECT_TRUE(server_->wait_for_log("WARN console operação=\"kick\" conta=HENRY " + caller +
                                    " resultado=recusado motivo=a conta não está online"))
      << server_->log_text();
  // The log is read after both audit lines have arrived, so the searches below cover them.
  const std::string log = server_->log_text();
  EXPECT_FALSE(contains(log, "pw6")) << log;
  // The closing quote is part of the search, so the audited "account show --senha" does not count.
  EXPECT_EQ(count_of(log, "operação=\"account show\""), 0u) << "a plain look is no audit matter";
}

TEST_F(AdminConsoleTest, HostileLinesAreRefusedAndTheConsoleServesOn) {
  struct stat info{};
  // lstat looks at the entry itself, so a symbolic link to a socket would fail the check.
  ASSERT_EQ(::lstat(socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const struct {
    std::string what;
    std::string request;
    std::string reply;
  } cases[] = {
      {"no line feed before the cap", std::string(5000, 'a'), ".erro linha inválida\n"},
      {"not UTF-8", "status \xff\xfe\n", ".erro linha inválida\n"},
      {"a zero byte", std::string("status\0x\n", 9), ".erro linha inválida\n"},
      {"unknown command", "frobnicate now\n", ".erro comando desconhecido\n"},
      {"too many arguments", "status please\n", ".erro uso: status \n"},
      {"a sudo_user word that names no user", "sudo_user=a;b status\n", ".erro linha inválida\n"},
      {"nothing at all", "", ".erro linha inválida\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(raw_exchange(socket_path(), c.request), c.reply);
  }
  const std::string status = raw_exchange(socket_path(), "status\n");
  EXPECT_TRUE(status.ends_with(".ok status\n")) << status;
}

// What start-up finds at the socket's path.
TEST(AdminSocketStart, StaleSocketIsReplaced) {
  ServerProcess server;
  // A socket file nobody listens on, as a killed server leaves it.
  const Result<int> stale = listen_unix(server.work_dir() / "quorvd.sock");
  // Closing the descriptor does not remove the socket's file, so the path stays occupied with
  // nobody behind it.
  ASSERT_TRUE(stale) << stale.reason();
  ::close(*stale);
  ASSERT_TRUE(server.start_and_wait());
  const CtlRun run = run_quorvctl(server.work_dir(), {"status"});
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST(AdminSocketStart, AnythingElseAtThePathIsLeftAloneAndTheConsoleStaysOff) {
  for (const bool symlink : {false, true}) {
    SCOPED_TRACE(symlink ? "symbolic link" : "regular file");
    ServerProcess server;
    server.write_file("precious.txt", "keep me");
    const std::filesystem::path sock = server.work_dir() / "quorvd.sock";
    if (symlink) {
      // The link points at a file with content, so a start-up that followed it would touch
      // precious.txt.
      std::filesystem::create_symlink(server.work_dir() / "precious.txt", sock);
    } else {
      server.write_file("quorvd.sock", "keep me");
    }
    // The server must come up all the same: an occupied path costs it the console, not the start.
    ASSERT_TRUE(server.start_and_wait());
    EXPECT_TRUE(server.wait_for_stderr("AVISO: console de administração desligado (quorvd.sock: "));
    EXPECT_EQ(run_quorvctl(server.work_dir(), {"status"}).status, 1);
    // symlink_status does not follow the link; status would report the target's type, a regular
    // file, in both rounds.
    EXPECT_EQ(std::filesystem::symlink_status(sock).type(),
              symlink ? std::filesystem::file_type::symlink : std::filesystem::file_type::regular);
    std::error_code ec;
    // "keep me" is 7 bytes. With the error code a missing file gives a size that differs from 7
    // instead of an exception.
    EXPECT_EQ(std::filesystem::file_size(server.work_dir() / "precious.txt", ec), 7u);
  }
}

}  // namespace
}  // namespace quorv::testing

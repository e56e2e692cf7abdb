// What an operator meets running the real binaries: warnings folded in the
// log, players logged out at a stop, the version and missing class templates
// shown, an admin console that idle clients cannot hold, quorvctl's answers
// and the modes and owners of the secret files it writes.
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/unix_socket.h"
#include "base/version.h"
#include "support/account_requests.h"
#include "support/ctl_process.h"
#include "support/import_drop.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"
#include "support/text_checks.h"
#include "wire/opcodes.h"

namespace quorv::testing {
namespace {

// A game server that saves a player it never logged in, once a frame: every
// refusal stays on the console, the log gets one line and then a count.
TEST(OperatorTest, ASaveRefusedEveryFrameIsOneLogLineWithItsGameServer) {
  constexpr int kFrames = 40;
  ServerProcess server;
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  auto client = connect_open(server);
  ASSERT_TRUE(client);
  const Account ghost = sample_account("GHOST", 1);
  for (int n = 0; n < kFrames; ++n) exchange(*client, opcode::CharacterSave, 5, save_of(ghost, 0));
  ASSERT_TRUE(eventually([&] { return count_of(server.stdout_text(), "err, savemob") == kFrames; }, 10s))
      << server.stdout_text();

  ASSERT_TRUE(server.wait_for_log("gravação recusada verificação=savemob")) << server.log_text();
  const std::string log = server.log_text();
  EXPECT_EQ(count_of(log, "gravação recusada"), 1u) << log;
  EXPECT_TRUE(contains(log, "slot=0 cliente=5 endereço=127.0.0.1\n")) << log;

  // The count held back is told at the latest when the server stops.
  ASSERT_TRUE(server.send_signal(SIGTERM));
  EXPECT_EQ(server.wait_for_exit(), 0);
  EXPECT_TRUE(contains(server.log_text(), fmt::format("repetido {} vezes desde a linha anterior", kFrames - 1)))
      << server.log_text();
}

TEST(OperatorTest, AnOrderlyStopLogsOutThePlayersItDrops) {
  ServerProcess server;
  Account account = sample_account("STAYER", 1);
  account.password.set("pw");
  put_account(server, account);
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  auto client = connect_open(server);
  ASSERT_TRUE(client);
  ASSERT_EQ(exchange(*client, opcode::AccountLogin, 3, login_body("stayer", "pw")).front().opcode(),
            opcode::AccountLoginOk);

  ASSERT_TRUE(server.send_signal(SIGTERM));
  EXPECT_EQ(server.wait_for_exit(), 0);
  const std::string log = server.log_text();
  const std::size_t logout = log.find("INFO logout conta=STAYER slot=0 cliente=3 (parada)\n");
  const std::size_t dropped = log.find("INFO desconexão endereço=127.0.0.1 slot=0 contas_derrubadas=1 (parada)\n");
  const std::size_t done = log.find("parada concluída");
  EXPECT_NE(logout, std::string::npos) << log;
  EXPECT_NE(dropped, std::string::npos) << log;
  EXPECT_LT(logout, dropped);
  EXPECT_LT(dropped, done);
}

TEST(OperatorTest, VersionAndMissingClassTemplatesShowAtStartAndInStatus) {
  const std::string shortage = "AVISO: só 2 de 4 modelos de classe carregados";
  for (const bool all_templates : {false, true}) {
    SCOPED_TRACE(all_templates ? "four templates" : "two templates");
    ServerProcess server;
    std::filesystem::create_directories(server.work_dir() / "npc");
    for (const char* name : {"TK", "FM", "BM", "HT"}) {
      if (!all_templates && (name[0] == 'B' || name[0] == 'H')) continue;
      const CtlRun made = run_quorvctl(server.work_dir(), {"template", "new", fmt::format("npc/{}", name), name});
      ASSERT_EQ(made.status, 0) << made.err;
    }
    ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
    // A made template is one the server takes: no warning about it.
    EXPECT_FALSE(contains(server.stderr_text(), "npc/TK")) << server.stderr_text();
    EXPECT_FALSE(contains(server.stderr_text(), "npc/FM")) << server.stderr_text();
    ASSERT_TRUE(server.wait_for_log("INFO início versão=" + std::string(kVersion) + " ")) << server.log_text();
    EXPECT_EQ(contains(server.log_text(), shortage), !all_templates) << server.log_text();

    const CtlRun status = run_quorvctl(server.work_dir(), {"status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.err, "") << "quiet on success";
    EXPECT_TRUE(status.out.starts_with("quorvd " + std::string(kVersion) + ", no ar há")) << status.out;
    EXPECT_EQ(contains(status.out, shortage), !all_templates) << status.out;
  }
}

// Clients that connect and say nothing each hold a connection of their own
// for a second at most; the operator's command is served meanwhile.
TEST(OperatorTest, IdleConsoleClientsDoNotHoldUpACommand) {
  ServerProcess server;
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  std::vector<int> idle;
  for (int n = 0; n < 10; ++n) {
    idle.push_back(connect_unix(server.work_dir() / "quorvd.sock"));
    ASSERT_GE(idle.back(), 0);
  }
  // Served one at a time, the ten would hold it for ten timeouts.
  const CtlRun status = run_quorvctl(server.work_dir(), {"status"}, {}, 5s);
  EXPECT_EQ(status.status, 0) << status.err;
  for (const int fd : idle) ::close(fd);
}

TEST(OperatorTest, QuorvctlAnswers) {
  ScratchDir dir;
  std::string noise(824, '\0');
  for (std::size_t n = 0; n < noise.size(); ++n) noise[n] = static_cast<char>((n * 7919 + 13) % 251);
  dir.write("random", noise);
  dir.write("taken", "mine");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of standard output
  };
  const Case cases[] = {
      {"help", {"--help"}, 0, "uso: quorvctl"},
      {"version", {"--version"}, 0, "quorvctl " + std::string(kVersion) + "\n"},
      {"check of a folder with no world", {"check"}, 1, "nenhum mundo aqui"},
      {"template of random bytes", {"template", "check", "random"}, 1, "duvidoso: classe"},
      {"new template of an unknown class", {"template", "new", "npc/XX", "XX"}, 2, ""},
      {"new template over a file", {"template", "new", "taken", "TK"}, 1, ""},
      {"new template, then its check", {"template", "new", "npc/HT", "HT"}, 0, ""},
      {"a made template checks clean", {"template", "check", "npc/HT"}, 0, "824 bytes (forma atual)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CtlRun run = run_quorvctl(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, c.out)) << run.out;
    if (c.status == 0) EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(dir.read("taken"), "mine");
}

// Under the usual umask 022 they used to come out readable by every local
// user; made by root in the service user's folder, they were root's and the
// server could not read them.
TEST(OperatorTest, SecretFilesAreWrittenForTheFoldersOwnerAndGroupOnly) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "world");
  const bool root = ::geteuid() == 0;
  constexpr uid_t kServiceUser = 65534;
  if (root) ASSERT_EQ(::chown((dir.path() / "world").c_str(), kServiceUser, kServiceUser), 0);
  const mode_t before = ::umask(022);
  const CtlRun cipher = run_quorvctl(dir.path(), {"cipher", "new", "world/cipher.bin"});
  const CtlRun master = run_quorvctl(dir.path(), {"master-hash", "world/senhamestre.txt"}, "Open-Sesame7\n");
  ::umask(before);
  ASSERT_EQ(cipher.status, 0) << cipher.err;
  ASSERT_EQ(master.status, 0) << master.err;
  for (const char* file : {"world/cipher.bin", "world/senhamestre.txt"}) {
    SCOPED_TRACE(file);
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(info.st_uid, kServiceUser);
      EXPECT_EQ(info.st_gid, kServiceUser);
    }
  }
}

}  // namespace
}  // namespace quorv::testing

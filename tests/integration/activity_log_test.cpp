// The activity log of the real server: one stamped line per event in
// quorvd.log, and never a password.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "base/text.h"
#include "support/account_requests.h"
#include "support/import_drop.h"
#include "support/sample_account.h"
#include "support/text_checks.h"
#include "wire/opcodes.h"

namespace quorv::testing {
namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ActivityLogTest, LoginAndLogoutLinesAreStampedAndHoldNoPassword) {
  ServerProcess server;
  Account account = sample_account("LOGGED", 1);
  account.password.set("s3cr3tpw");
  put_account(server, account);
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  auto client = connect_open(server);
  ASSERT_TRUE(client);
  exchange(*client, opcode::AccountLogin, 7, login_body("logged", "wrongpw"));
  exchange(*client, opcode::AccountLogin, 7, login_body("logged", "s3cr3tpw"));
  exchange(*client, opcode::AccountLogout, 7);

  ASSERT_TRUE(server.wait_for_log("logout conta=LOGGED slot=0 cliente=7")) << server.log_text();
  const std::string log = server.log_text();
  const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d INFO login conta=LOGGED slot=0 cliente=7 resultado=ok\n)");
  EXPECT_TRUE(std::regex_search(log, stamped)) << log;
  EXPECT_NE(log.find("INFO login conta=LOGGED slot=0 cliente=7 resultado=senha errada\n"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO conexão endereço=127.0.0.1 slot=0\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3tpw"), std::string::npos);
  EXPECT_EQ(log.find("wrongpw"), std::string::npos);

  client.reset();
  EXPECT_TRUE(server.wait_for_log("INFO desconexão endereço=127.0.0.1 slot=0 contas_derrubadas=0")) << server.log_text();
}

TEST(ActivityLogTest, ConnectionBeyondTheTenthIsRefusedWithItsAddress) {
  ServerProcess server;
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  std::vector<std::unique_ptr<GameClient>> clients;
  for (int n = 0; n < 10; ++n) {
    clients.push_back(connect_open(server));
    ASSERT_TRUE(clients.back());
  }
  auto eleventh = GameClient::connect(server.port());
  ASSERT_TRUE(eleventh);
  EXPECT_TRUE(eleventh->closed_by_server());
  EXPECT_TRUE(server.wait_for_log("WARN conexão recusada endereço=127.0.0.1 motivo=sem slot livre")) << server.log_text();
  // The console has a writer thread of its own: its line may follow the log's.
  EXPECT_TRUE(server.wait_for_stderr("Sem slot livre para nova conexão — recusando\n")) << server.stderr_text();
}

TEST(ActivityLogTest, FramesFailingTheirChecksumAreReportedOnce) {
  ServerProcess server;
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  auto client = connect_open(server);
  ASSERT_TRUE(client);
  for (int n = 0; n < 3; ++n) {
    Frame frame = client->finish(plain_frame(opcode::AccountLogout, 1, std::string_view()));
    frame[3] ^= 0xFF;  // the checksum byte
    ASSERT_TRUE(client->send_raw(frame));
    pending(*client);  // each bad frame arrives on its own
  }
  ASSERT_TRUE(server.wait_for_log("checksum inválido endereço=127.0.0.1 slot=0 quadros_descartados=1"))
      << server.log_text();
  client.reset();
  // The two held back by the once-a-minute limit are counted when it ends.
  EXPECT_TRUE(server.wait_for_log("contas_derrubadas=0 quadros_com_checksum_inválido=2")) << server.log_text();
  EXPECT_EQ(count_of(server.log_text(), "checksum inválido endereço="), 1u);
}

TEST(ActivityLogTest, ImportFilesSayWhatBecameOfThemAndWhyTheyWaitOnce) {
  ServerProcess server;
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  // A byte-order mark from the operator's editor is not part of the name.
  drop(server, "ImportUser/bom.txt", "\xEF\xBB\xBF" "bommed pw");
  drop(server, "ImportUser/short.txt", "onlyname");

  ASSERT_TRUE(server.wait_for_log("INFO importação pasta=ImportUser arquivo=bom.txt conta=BOMMED resultado=feito"))
      << server.log_text();
  // The account files follow the journal record a moment later.
  std::optional<Account> stored;
  ASSERT_TRUE(eventually([&] { return (stored = stored_account(server, "BOMMED")).has_value(); }, 5s));
  EXPECT_EQ(stored->username.text(), "BOMMED");
  EXPECT_EQ(stored->password.raw(), "pw");

  const std::string waits =
      "WARN importação pasta=ImportUser arquivo=short.txt resultado=aguarda espera=permanente motivo=formato: "
      "esperado \"nome senha "
      "[acesso]\"";
  ASSERT_TRUE(server.wait_for_log(waits)) << server.log_text();
  // Two later passes that surely saw the file too: each takes a marker file.
  for (const std::string marker : {"marker1", "marker2"}) {
    drop(server, "ImportUser/" + marker + ".txt", marker + " pw");
    ASSERT_TRUE(server.wait_for_log("arquivo=" + marker + ".txt conta=" + ascii_upper(marker) + " resultado=feito")) << server.log_text();
  }
  EXPECT_EQ(count_of(server.log_text(), waits), 1u) << server.log_text();
  EXPECT_TRUE(std::filesystem::exists(server.work_dir() / "ImportUser/short.txt"));
}

}  // namespace
}  // namespace quorv::testing

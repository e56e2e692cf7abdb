// Running as a service: the answers to --version and --help, the orderly stop
// on SIGTERM and SIGINT, SIGHUP reopening the log, and the warnings a bad
// configuration gets on the console and in the log.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <string>

#include "records/layout.h"
#include "support/account_requests.h"
#include "support/scratch_dir.h"
#include "support/sample_account.h"
#include "store/journal_format.h"
#include "wire/opcodes.h"

namespace quorv::testing {
namespace {

// Each argument must make the process answer on standard output and leave by itself with status 0.
// An ordinary start adds a lock, a log and a socket to the folder, so comparing listings from
// before and after shows that no start-up step ran ahead of the answer.
TEST(ServiceTest, VersionAndHelpAnswerWithoutTouchingTheFolder) {
  struct Case {
    const char* argument;
    const char* answer_starts;
  };
  for (const Case& c : {Case{"--version", "quorvd "}, Case{"--help", "Uso: quorvd"}}) {
    SCOPED_TRACE(c.argument);
    ServerProcess server;
    server.write_file("serverip.txt", fmt::format("Porta={}\n", server.port()));
    // Taken after serverip.txt is written and before the process starts, so the test's own file is
    // in both listings and only an entry made by the process can make them differ.
    const auto before = folder_listing(server.work_dir());
    ASSERT_TRUE(server.start({c.argument}));

    EXPECT_EQ(server.wait_for_exit(), 0);
    // Just the beginning is compared, which leaves the version number and the rest of the usage
    // text free to change.
    EXPECT_TRUE(server.stdout_text().starts_with(c.answer_starts)) << server.stdout_text();
    EXPECT_EQ(server.stderr_text(), "");
    EXPECT_EQ(folder_listing(server.work_dir()), before);
  }
}

// What a stop must keep is what was saved before it: a save still in the
// journal's queue at the signal would be lost here.
TEST(ServiceTest, StopSignalsEndTheProcessInOrderWithStatusZero) {
  // Both signals must lead to the same stop. Each pass has a new server process, because the one
  // before it has ended.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ServerProcess server;
    Account account = sample_account("KEEP", 1);
    account.password.set("pw");
    put_account(server, account);
    ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
    auto client = connect_open(server);
    ASSERT_TRUE(client);
    // The account is stored as KEEP and logged in as keep, so this also needs the name to match
    // whatever its case.
    ASSERT_EQ(opcodes_of(exchange(*client, opcode::AccountLogin, 3, login_body("keep", "pw"))),
              (std::vector<std::uint16_t>{opcode::AccountLoginOk, opcode::AccountInfo}));
    // The replies to this request and to the save are not looked at: what counts is the account
    // read back from disk after the exit.
    exchange(*client, opcode::CharacterLogin, 3, character_login_body(0));
    Account saved = account;
    saved.characters[0].base.experience = 424242;
    exchange(*client, opcode::CharacterSave, 3, save_of(saved, 0));

    // The client is still connected and its character still in play here, so the stop has to deal
    // with an open session and not just an idle server.
    ASSERT_TRUE(server.send_signal(signal));
    // Status 0 tells an orderly end from a death by the signal's default action, which is not a
    // normal exit at all.
    EXPECT_EQ(server.wait_for_exit(), 0) << server.stderr_text();
    // Signal 0 delivers nothing and just asks whether the process exists, so it has to fail once
    // the server is gone.
    EXPECT_FALSE(server.send_signal(0)) << "the process is still there";
    EXPECT_TRUE(client->closed_by_server());
    EXPECT_NE(server.log_text().find("parada concluída"), std::string::npos) << server.log_text();
    // The account files alone hold the save: the journal holds no record.
    EXPECT_EQ(std::filesystem::file_size(server.work_dir() / "journal.bin"), kJournalFileHeader);
    const auto stored = stored_account(server, "KEEP");
    // The next line dereferences the optional, so an account that cannot be read must end the test
    // here.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->characters[0].base.experience, 424242);
  }
}

// Renaming a file does not affect a descriptor already open on it: without a reopen the server
// would go on writing to quorvd.log.1. The same signal must also reread the allow file, so one
// request is checked for both effects.
TEST(ServiceTest, HangUpReopensTheLogAndRereadsTheAllowFile) {
  ServerProcess server;
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  // Waiting for the first log line makes sure quorvd.log exists, since the rename below throws
  // when its source is absent.
  ASSERT_TRUE(server.wait_for_log("INFO início"));
  // As logrotate does: move the file away, then signal.
  std::filesystem::rename(server.work_dir() / "quorvd.log", server.work_dir() / "quorvd.log.1");
  server.write_file("permitidos.txt", "10.0.0.9\nnot-an-address\n");
  ASSERT_TRUE(server.send_signal(SIGHUP));

  EXPECT_TRUE(server.wait_for_log("SIGHUP: log reaberto, permitidos.txt relido permitidos=127.0.0.0/8,10.0.0.9\n"))
      << server.log_text();
  // Checked without a wait of its own, so the warning has to be in the log by the time the summary
  // line above is seen.
  EXPECT_NE(server.log_text().find("AVISO: permitidos.txt linha 2: \"not-an-address\""), std::string::npos)
      << server.log_text();
  EXPECT_TRUE(server.send_signal(0)) << "a hang-up must not stop the server";
}

// Every value replaced by a default or skipped is named with its file, line
// and value, on standard error and in the log alike; the server starts all
// the same.
TEST(ServiceTest, BadConfigurationIsNamedWithFileLineAndValue) {
  // One faulty setting: prepare writes it into the folder of a server not yet started, and warning
  // is the text, or the beginning of it, that must then turn up in both outputs.
  struct Case {
    const char* name;
    std::function<void(ServerProcess&)> prepare;
    std::string warning;
  };
  const auto port_line = [](ServerProcess& server) { return fmt::format("Porta={}\n", server.port()); };
  // The mode is set explicitly after the write, so the permissions do not depend on how the file
  // was created and match the 0644 quoted in the warnings.
  const auto readable_by_all = [](ServerProcess& s, const char* file, std::string content) {
    s.write_file(file, content);
    std::filesystem::permissions(s.work_dir() / file, std::filesystem::perms(0644));
  };
  const std::vector<Case> cases = {
      {"port word",
       [&](ServerProcess& s) { s.write_file("serverip.txt", "Porta=setecentos\n" + port_line(s)); },
       "AVISO: serverip.txt linha 1: Porta=setecentos não é uma porta de 1 a 65535 — usando 7514"},
      {"port zero", [&](ServerProcess& s) { s.write_file("serverip.txt", "Porta=0\n" + port_line(s)); },
       "AVISO: serverip.txt linha 1: Porta=0 não é uma porta de 1 a 65535 — usando 7514"},
      {"unknown key",
       [&](ServerProcess& s) { s.write_file("serverip.txt", port_line(s) + "Port=7000\n"); },
       "AVISO: serverip.txt linha 2: chave desconhecida \"Port\""},
      {"server-list line", [](ServerProcess& s) { s.write_file("serverlist.txt", "0 0 127.0.0.1\n12 0 10.0.0.1\n"); },
       "AVISO: serverlist.txt linha 2: \"12 0 10.0.0.1\" não é \"linha (0-9) coluna (0-4) endereço\""},
      {"server-list host name", [](ServerProcess& s) { s.write_file("serverlist.txt", "0 0 game1.example\n"); },
       "AVISO: serverlist.txt linha 1: \"game1.example\" não é um endereço IPv4 — nunca coincide"},
      {"server-list extra tokens",
       [](ServerProcess& s) { s.write_file("serverlist.txt", "0 0 127.0.0.1 # the main one\n"); },
       "AVISO: serverlist.txt linha 1: \"0 0 127.0.0.1 # the main one\": o que vem depois do endereço é ignorado"},
      {"cipher table others can read",
       [&](ServerProcess& s) { readable_by_all(s, "cipher.bin", std::string(512, '\x05')); },
       "AVISO: cipher.bin pode ser lido por qualquer usuário (modo 0644) — use chmod 0640"},
      {"master hash others can read",
       [&](ServerProcess& s) { readable_by_all(s, "senhamestre.txt", ""); },
       "AVISO: senhamestre.txt pode ser lido por qualquer usuário (modo 0644) — use chmod 0640"},
      {"master hash unreadable",
       [](ServerProcess& s) { s.write_file("senhamestre.txt", "\xff\xfe"); },
       "AVISO: não foi possível ler senhamestre.txt: não é um arquivo de texto UTF-8 — login mestre desligado"},
      {"allow-file line", [](ServerProcess& s) { s.write_file("permitidos.txt", "# ok\n10.0.0.300\n"); },
       "AVISO: permitidos.txt linha 2: \"10.0.0.300\" não é um endereço IPv4"},
      {"template size", [](ServerProcess& s) { s.write_file("npc/FM", std::string(500, '\0')); },
       "AVISO: não foi possível ler npc/FM: tem 500 bytes, esperados 824 ou mais (ou 816 na forma antiga)"},
      {"Config.txt value", [](ServerProcess& s) { s.write_file("Config.txt", "Sapphire muitos\r\nLastSeal 3\r\n"); },
       "AVISO: Config.txt linha 1: \"Sapphire muitos\" não é \"chave número\""},
      {"guild line", [](ServerProcess& s) { s.write_file("guilds.txt", "#id\n70000, 1, 1, 1, 1, Big\n"); },
       "AVISO: guilds.txt linha 2: \"70000, 1, 1, 1, 1, Big\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server;
    c.prepare(server);
    ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
    // Standard error must already hold the warning when start-up is complete, while the log is
    // given up to two seconds to show it.
    EXPECT_NE(server.stderr_text().find(c.warning), std::string::npos) << server.stderr_text();
    EXPECT_TRUE(server.wait_for_log(c.warning, 2s)) << server.log_text();
  }
}

}  // namespace
}  // namespace quorv::testing

// Starting the real server: the console lines of start-up, what it leaves on
// disk, and the failures that stop it.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/scratch_dir.h"
#include "support/server_process.h"

namespace quorv::testing {
namespace {

TEST(StartupTest, WithoutConfigurationWarnsAndListensWithServerIndexMinusOne) {
  ServerProcess server;
  server.write_file("serverip.txt", fmt::format("Porta={}\n", server.port()));
  const auto before = folder_listing(server.work_dir());

  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();

  EXPECT_EQ(server.stdout_text(), fmt::format("quorvd ouvindo em 0.0.0.0:{} (ServerIndex=-1)\n", server.port()));
  // The absent class templates are reported too; every line is a warning.
  const std::string errors = server.stderr_text();
  const std::string warning = "AVISO: ServerIndex não resolvido — exports usarão account-1\n";
  EXPECT_NE(errors.find(warning), std::string::npos) << errors;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("AVISO: ")) << line;
  // The activity log, the admin console's socket and the lock that keeps a
  // second server out are the only entries start-up adds.
  auto expected = before;
  expected.insert("quorvd.lock");
  expected.insert("quorvd.log");
  expected.insert("quorvd.sock");
  EXPECT_EQ(folder_listing(server.work_dir()), expected);
}

TEST(StartupTest, CipherTableOfWrongSizeStopsStartUp) {
  ServerProcess server;
  server.write_file("cipher.bin", std::string(511, '\x07'));
  ASSERT_TRUE(server.start());

  // Its own status: restarting cannot mend the file (the unit stops there).
  EXPECT_EQ(server.wait_for_exit(), 3);
  EXPECT_TRUE(server.stderr_text().starts_with("Falha ao ler cipher.bin: ")) << server.stderr_text();
  EXPECT_EQ(server.stdout_text(), "");
}

// A login lock asked for but mistyped: starting without it would leave
// every account open to guessing while the operator believes it guarded.
TEST(StartupTest, MistypedLoginLockStopsStartUp) {
  ServerProcess server;
  server.write_file("serverip.txt", fmt::format("Porta={}\nBloqueioLogin=5 300\n", server.port()));
  ASSERT_TRUE(server.start());

  EXPECT_EQ(server.wait_for_exit(), 3);
  EXPECT_NE(server.stderr_text().find("Falha ao ler serverip.txt linha 2: BloqueioLogin=5 300 não é "),
            std::string::npos)
      << server.stderr_text();
  EXPECT_EQ(server.stdout_text(), "");
}

// Its saves exist nowhere else: starting without them would lose them.
TEST(StartupTest, JournalThatCannotBeReadStopsStartUp) {
  ServerProcess server;
  std::filesystem::create_directories(server.work_dir() / "journal.bin");
  ASSERT_TRUE(server.start());

  EXPECT_EQ(server.wait_for_exit(), 3);
  // The journal is read before anything else: its line may come first.
  EXPECT_NE(("\n" + server.stderr_text()).find("\nFalha ao ler journal.bin: "), std::string::npos)
      << server.stderr_text();
  EXPECT_EQ(server.stdout_text(), "");
}

TEST(StartupTest, PortTakenByAnotherSocketStopsWithExitStatusOne) {
  ServerProcess server;
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(server.port());
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_TRUE(server.start());

  EXPECT_EQ(server.wait_for_exit(), 1);
  const std::string expected = fmt::format("Falha ao abrir a porta {}: ", server.port());
  EXPECT_NE(server.stderr_text().find(expected), std::string::npos) << server.stderr_text();
  EXPECT_EQ(server.stdout_text(), "");
  ::close(holder);
}

}  // namespace
}  // namespace quorv::testing

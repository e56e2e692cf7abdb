// What the server promises when more goes wrong than a kill: a second
// server on the same folder, a journal damaged in the middle, an account
// whose files cannot be written, a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "records/layout.h"
#include "store/journal_format.h"
#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/ctl_process.h"
#include "support/sample_account.h"
#include "support/text_checks.h"

namespace quorv::testing {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Account with_cash(std::string_view name, std::uint32_t cash) {
  Account account = sample_account(name, 1);
  account.password.set("pw");
  account.cash = cash;
  return account;
}

JournalItem account_item(const Account& account) {
  const std::vector<std::uint8_t> image = encode_account(account);
  return {JournalItem::Kind::kAccount, account.username.text(), std::string(image.begin(), image.end())};
}

// Logs the account in on the client under its id and enters its slot 0.
void play(GameClient& client, std::uint16_t id, std::string_view name) {
  ASSERT_FALSE(exchange(client, opcode::AccountLogin, id, login_body(name, "pw")).empty());
  ASSERT_FALSE(exchange(client, opcode::CharacterLogin, id, character_login_body(0)).empty());
}

// A save whose cash marks it; answered once it is durable (the relay after
// it comes back only after its reply).
bool save_cash(GameClient& client, std::uint16_t id, const Account& account, std::uint32_t cash,
               std::chrono::milliseconds patience = 10s) {
  SaveBody body{};
  body.slot = 0;
  body.player = account.characters[0];
  body.accountName = account.username;
  body.cash = cash;
  const Body request = save_body(body);
  const auto data = request.bytes();
  const std::string probe = "ack-" + std::to_string(cash);
  return client.send(opcode::CharacterSave, id, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())) &&
         client.send(opcode::RelayB, 0, probe) &&
         client.receive_until([&](const ReceivedFrame& f) { return f.opcode() == opcode::RelayB && f.body_text() == probe; },
                              patience)
             .has_value();
}

TEST(Durability, ASecondServerOnTheSameFolderIsRefusedAndTheFirstGoesOn) {
  ServerProcess server;
  put_account(server, with_cash("FIRST", 1));
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();

  const CtlRun second = run_quorvd_until_exit(server.work_dir());
  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(contains(second.err, "outro quorvd (pid " + std::to_string(server.pid()) + ") já usa esta pasta"))
      << second.err;
  EXPECT_FALSE(contains(second.out, "ouvindo")) << second.out;

  auto client = connect_open(server);
  ASSERT_TRUE(client);
  play(*client, 1, "FIRST");
  EXPECT_TRUE(save_cash(*client, 1, with_cash("FIRST", 1), 5));
  const CtlRun check = run_quorvctl(server.work_dir(), {"check"});
  EXPECT_TRUE(contains(check.err, "usa esta pasta")) << check.err;
}

// Damage with whole records after it stops the start, naming the offset;
// the operator looks, salvages (keeping the original), and starts.
TEST(Durability, ADamagedJournalRecordStopsStartUpUntilSalvaged) {
  ServerProcess server;
  put_account(server, with_cash("ANNA", 1));
  put_account(server, with_cash("BRUNO", 1));
  const std::string first = journal_entry({account_item(with_cash("ANNA", 100))});
  std::string second = journal_entry({account_item(with_cash("BRUNO", 200))});
  second[40] = static_cast<char>(second[40] ^ 0x5A);
  const std::string third = journal_entry({account_item(with_cash("ANNA", 300))});
  server.write_file("journal.bin", journal_file_header() + first + second + third);
  const std::string offset = std::to_string(kJournalFileHeader + first.size());

  ASSERT_TRUE(server.start());
  EXPECT_EQ(server.wait_for_exit(), 3);
  EXPECT_TRUE(contains(server.stderr_text(), "Falha ao ler journal.bin: registro danificado")) << server.stderr_text();
  EXPECT_TRUE(contains(server.stderr_text(), "byte " + offset)) << server.stderr_text();

  const CtlRun verify = run_quorvctl(server.work_dir(), {"journal", "verify"});
  EXPECT_EQ(verify.status, 1);
  EXPECT_TRUE(contains(verify.out, "DANO no byte " + offset)) << verify.out;
  const CtlRun show = run_quorvctl(server.work_dir(), {"journal", "show"});
  EXPECT_TRUE(contains(show.out, "conta ANNA")) << show.out;
  EXPECT_FALSE(contains(show.out, "pw")) << "a record's content is never shown";
  const CtlRun salvage = run_quorvctl(server.work_dir(), {"journal", "salvage"});
  ASSERT_EQ(salvage.status, 0) << salvage.err;

  bool kept_aside = false;
  for (const auto& entry : std::filesystem::directory_iterator(server.work_dir())) {
    kept_aside |= entry.path().filename().string().starts_with("journal.bin.danificado-");
  }
  EXPECT_TRUE(kept_aside);
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text() << server.stdout_text() << server.log_text();
  EXPECT_EQ(stored_account(server, "ANNA")->cash, 300u) << "the whole record after the damage is kept";
  EXPECT_EQ(stored_account(server, "BRUNO")->cash, 1u);
}

// A folder where a file must be (as after a run as another user): that
// account's save stays owed in the journal, seen and reported, while every
// other account is written and the journal holds only what is owed.
TEST(Durability, AnUnwritableAccountStaysOwedWhileTheOthersAreWritten) {
  ServerProcess server;
  put_account(server, with_cash("STUCK", 1));
  put_account(server, with_cash("BUSY", 1));
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  auto client = connect_open(server);
  ASSERT_TRUE(client);
  play(*client, 1, "STUCK");
  play(*client, 2, "BUSY");
  const std::filesystem::path blocked = server.work_dir() / "account/S/STUCK/Account.bin";
  std::filesystem::remove(blocked);
  std::filesystem::create_directory(blocked);
  ASSERT_TRUE(save_cash(*client, 1, with_cash("STUCK", 1), 7)) << "the journal holds it: it is acknowledged";
  for (std::uint32_t cash = 10; cash < 200; ++cash) ASSERT_TRUE(save_cash(*client, 2, with_cash("BUSY", 1), cash));
  ASSERT_TRUE(server.wait_for_stderr("AVISO: não foi possível gravar conta STUCK")) << server.stderr_text() << server.log_text();

  // Checkpoints keep writing the others, and the journal keeps what is owed.
  bool bounded = false;
  for (int tries = 0; tries < 100 && !bounded; ++tries) {
    std::this_thread::sleep_for(100ms);
    bounded = std::filesystem::file_size(server.work_dir() / "journal.bin") < 2 * kAccountSize;
  }
  EXPECT_TRUE(bounded) << std::filesystem::file_size(server.work_dir() / "journal.bin");
  EXPECT_EQ(file_bytes(server.work_dir() / "account/B/BUSY/Account.bin").size(), kAccountSize);
  const CtlRun status = run_quorvctl(server.work_dir(), {"status"});
  EXPECT_TRUE(contains(status.out, "sem gravar: conta STUCK")) << status.out;
  EXPECT_EQ(stored_account(server, "STUCK")->cash, 7u) << "a reader beside the server sees the owed save";

  // A stop that cannot write everything says so and keeps the journal.
  ASSERT_TRUE(server.send_signal(SIGTERM));
  EXPECT_EQ(server.wait_for_exit(40s), 1);
  EXPECT_TRUE(contains(server.stderr_text(), "AVISO: parada sem gravar tudo nos arquivos")) << server.stderr_text();

  std::filesystem::remove(blocked);
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  EXPECT_TRUE(server.wait_for_stderr("AVISO: recuperados"));
  ASSERT_TRUE(server.send_signal(SIGTERM));
  EXPECT_EQ(server.wait_for_exit(), 0) << server.stderr_text();
  EXPECT_EQ(decode_account_image(std::span(reinterpret_cast<const std::uint8_t*>(file_bytes(blocked).data()),
                                           kAccountSize))
                .cash,
            7u);
}

// A full disk holds replies instead of lying, and they go out once there
// is room again. Needs a small file system of its own: a tmpfs, which only
// root may mount.
TEST(Durability, AFullDiskHoldsRepliesUntilThereIsRoomAgain) {
  ServerProcess server;
  if (::mount("tmpfs", server.work_dir().c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "no tmpfs could be mounted here: " << std::strerror(errno);
  }
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{server.work_dir()};
  put_account(server, with_cash("FULL", 1));
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  auto client = connect_open(server);
  ASSERT_TRUE(client);
  play(*client, 1, "FULL");
  ASSERT_TRUE(save_cash(*client, 1, with_cash("FULL", 1), 2));

  // Fill what is left, then save.
  const std::filesystem::path filler = server.work_dir() / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(64 * 1024, 'x');
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  ::close(fd);
  EXPECT_FALSE(save_cash(*client, 1, with_cash("FULL", 1), 3, 3s)) << "acknowledged on a full disk";
  EXPECT_TRUE(server.wait_for_stderr("respostas retidas"));
  const CtlRun status = run_quorvctl(server.work_dir(), {"status"});
  EXPECT_TRUE(contains(status.out, "GRAVAÇÕES RETIDAS")) << status.out << status.err;

  std::filesystem::remove(filler);
  EXPECT_TRUE(client->receive_until([](const ReceivedFrame& f) { return f.opcode() == opcode::RelayB; }, 10s))
      << "the held reply went out once there was room";
  EXPECT_TRUE(server.wait_for_stderr("gravações em disco retomadas"));
  server.kill_now();
  EXPECT_EQ(stored_account(server, "FULL")->cash, 3u);
}

}  // namespace
}  // namespace quorv::testing

// A kill -9 in the middle of a save storm: the next start finds every save
// the game server saw acknowledged, each account's files from one save, and
// no temporary of ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "records/layout.h"
#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/sample_account.h"

namespace quorv::testing {
namespace {

constexpr int kAccounts = 8;
constexpr std::int32_t kAckedRounds = 15;

std::string name_of(int n) { return "STORM" + std::to_string(n); }

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A save whose round shows both in Account.bin (cash) and in Chars/0.bin
// (the character's gold), so files from two saves cannot pass for one.
Body round_save(const Account& account, std::int32_t round) {
  SaveBody body{};
  body.slot = 0;
  body.player = account.characters[0];
  body.player.base.gold = round;
  body.accountName = account.username;
  body.cash = static_cast<std::uint32_t>(round);
  body.charslot = 0;
  return save_body(body);
}

bool send_save(GameClient& client, int n, const Account& account, std::int32_t round) {
  const Body body = round_save(account, round);
  const auto data = body.bytes();
  return client.send(opcode::CharacterSave, static_cast<std::uint16_t>(n),
                     std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// A relay comes back to its sender only after every reply before it, which
// a save's durability holds back: once it is back, the saves before it are
// acknowledged.
bool acknowledged(GameClient& client, std::int32_t round) {
  const std::string probe = "storm-ack-" + std::to_string(round);
  if (!client.send(opcode::RelayB, 0, probe)) return false;
  return client
      .receive_until([&](const ReceivedFrame& frame) { return frame.opcode() == opcode::RelayB && frame.body_text() == probe; },
                     10s)
      .has_value();
}

TEST(Crash, KillDuringASaveStormKeepsEveryAcknowledgedSaveWhole) {
  ServerProcess server;
  std::vector<Account> accounts;
  for (int n = 0; n < kAccounts; ++n) {
    Account account = sample_account(name_of(n), 1);
    account.password.set("pw");
    put_account(server, account);
    accounts.push_back(account);
  }
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  auto client = connect_open(server);
  ASSERT_TRUE(client);
  for (int n = 0; n < kAccounts; ++n) {
    const auto id = static_cast<std::uint16_t>(n);
    ASSERT_FALSE(exchange(*client, opcode::AccountLogin, id, login_body(name_of(n), "pw")).empty());
    ASSERT_FALSE(exchange(*client, opcode::CharacterLogin, id, character_login_body(0)).empty());
  }

  // Each round's saves are pipelined; the probe's return acknowledges them.
  for (std::int32_t round = 1; round <= kAckedRounds; ++round) {
    for (int n = 0; n < kAccounts; ++n) ASSERT_TRUE(send_save(*client, n, accounts[n], round));
    ASSERT_TRUE(acknowledged(*client, round));
  }
  // Saves nobody acknowledged are still coming in when the kill lands.
  for (std::int32_t round = kAckedRounds + 1; round <= kAckedRounds + 5; ++round) {
    for (int n = 0; n < kAccounts; ++n) (void)send_save(*client, n, accounts[n], round);
  }
  server.kill_now();
  client.reset();

  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  for (int n = 0; n < kAccounts; ++n) {
    SCOPED_TRACE(name_of(n));
    const std::filesystem::path folder = server.work_dir() / "account/S" / name_of(n);
    const Account stored = decode_account_image(bytes(file_bytes(folder / "Account.bin")));
    const Player slot0 = decode_player_image(bytes(file_bytes(folder / "Chars/0.bin")));
    EXPECT_GE(static_cast<std::int32_t>(stored.cash), kAckedRounds) << "an acknowledged save was lost";
    EXPECT_EQ(slot0.base.gold, static_cast<std::int32_t>(stored.cash)) << "Account.bin and Chars/0.bin differ";
    EXPECT_EQ(stored.characters[0].base.gold, slot0.base.gold);
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(server.work_dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quorv-")) << entry.path();
  }
}

}  // namespace
}  // namespace quorv::testing

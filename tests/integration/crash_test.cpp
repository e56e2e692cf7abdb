// A kill -9 in the middle of a save storm: the next start finds every save
// the game server saw acknowledged, each account's files from one save, and
// no temporary of ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/sample_account.h"
#include "support/save_rounds.h"

namespace quorv::testing {
namespace {

constexpr int kAccounts = 8;
constexpr std::int32_t kAckedRounds = 15;

std::string name_of(int n) { return "STORM" + std::to_string(n); }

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
    for (int n = 0; n < kAccounts; ++n) ASSERT_TRUE(send_round_save(*client, static_cast<std::uint16_t>(n), accounts[n], round));
    ASSERT_TRUE(acknowledged(*client, "storm-ack-" + std::to_string(round)));
  }
  // Saves nobody acknowledged are still coming in when the kill lands.
  for (std::int32_t round = kAckedRounds + 1; round <= kAckedRounds + 5; ++round) {
    for (int n = 0; n < kAccounts; ++n) (void)send_round_save(*client, static_cast<std::uint16_t>(n), accounts[n], round);
  }
  server.kill_now();
  client.reset();

  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  for (int n = 0; n < kAccounts; ++n) {
    SCOPED_TRACE(name_of(n));
    const StoredRound stored = stored_round(server.work_dir() / "account/S" / name_of(n));
    EXPECT_GE(stored.cash, kAckedRounds) << "an acknowledged save was lost";
    EXPECT_EQ(stored.characterGold, stored.cash) << "Account.bin and Chars/0.bin differ";
    EXPECT_EQ(stored.accountGold, stored.characterGold);
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(server.work_dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quorv-")) << entry.path();
  }
}

}  // namespace
}  // namespace quorv::testing

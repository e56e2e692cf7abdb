// Several game servers at once against the real binary while the import
// thread takes files: logins, double logins that kick across server slots,
// saves, relays and notices, and connections dropped without a word. Each
// request is fine on its own elsewhere; here the point is what they do to
// each other (the suite also runs under ThreadSanitizer): the process must
// live through it, every connected game server must keep getting answers,
// and every account must still read back afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/import_drop.h"
#include "support/sample_account.h"

namespace quorv::testing {
namespace {

constexpr int kWorkers = 4;
constexpr int kAccountsPerWorker = 3;
constexpr int kMaxRounds = 60;
constexpr auto kRunTime = 3s;
constexpr std::string_view kShared = "SHARED";  // every worker logs it in with force

std::string worker_account(int worker, int n) { return fmt::format("W{}A{}", worker, n); }

Account account_named(std::string_view name, int tag) {
  Account account = sample_account(name, tag);
  account.password.set("pw");
  return account;
}

// True when the server still answers this connection: a relayed probe
// comes back.
bool answers(GameClient& client, int worker, int round) {
  const std::string probe = fmt::format("alive:{}:{}", worker, round);
  if (!client.send(opcode::RelayB, 0, probe)) return false;
  return client
      .receive_until([&](const ReceivedFrame& f) { return f.opcode() == opcode::RelayB && f.body_text() == probe; },
                     10s)
      .has_value();
}

struct Tally {
  std::atomic<int> rounds{0};
  std::atomic<int> unanswered{0};
  std::atomic<int> reconnectFailures{0};
};

// One game server: its own accounts on client ids of its own, the shared
// account forced in from wherever it is, and (for the later workers) the
// connection now and then dropped and opened again.
void run_worker(const ServerProcess& server, int worker, std::chrono::steady_clock::time_point deadline,
                Tally& tally) {
  auto client = connect_open(server);
  if (!client) return void(++tally.reconnectFailures);
  for (int round = 0; round < kMaxRounds && std::chrono::steady_clock::now() < deadline; ++round) {
    const int n = round % kAccountsPerWorker;
    const auto id = static_cast<std::uint16_t>(10 + n);
    const Account account = account_named(worker_account(worker, n), n + 1);
    const std::string text = fmt::format("w{}r{}", worker, round);
    // Sent back to back, answers not awaited: the next request of this game
    // server overlaps the previous one's replies and the other workers'.
    const auto send = [&](std::uint16_t op, std::uint16_t client_id, const Body& body) {
      client->send_raw(client->finish(plain_frame(op, client_id, body.bytes())));
    };
    send(opcode::AccountLogin, id, login_body(account.username.text(), "pw"));
    send(opcode::CharacterLogin, id, character_login_body(0));
    send(opcode::CharacterSave, id, save_of(account, 0));
    client->send(opcode::RelayA, id, text);
    client->send(opcode::NoticeBroadcast, id, text);
    send(opcode::AccountLogin, 500, login_body(kShared, "pw", {}, 1));
    if (round % 3 == 2) client->send(opcode::AccountLogout, id, "");
    if (!answers(*client, worker, round)) ++tally.unanswered;
    ++tally.rounds;
    if (worker >= kWorkers / 2 && round % 5 == 4) {
      client.reset();  // abrupt: the server learns of it from the closed socket
      client = connect_open(server);
      if (!client) return void(++tally.reconnectFailures);
    }
  }
}

TEST(StressTest, GameServersAndImportsAtOnce) {
  ServerProcess server;
  std::vector<std::string> names{std::string(kShared)};
  for (int worker = 0; worker < kWorkers; ++worker) {
    for (int n = 0; n < kAccountsPerWorker; ++n) names.push_back(worker_account(worker, n));
  }
  for (std::size_t i = 0; i < names.size(); ++i) put_account(server, account_named(names[i], static_cast<int>(i) + 1));
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();

  Tally tally;
  const auto deadline = std::chrono::steady_clock::now() + kRunTime;
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kWorkers; ++worker) {
    workers.emplace_back(run_worker, std::cref(server), worker, deadline, std::ref(tally));
  }
  // The import thread's share: cash and items for accounts in play, new
  // accounts, password changes, one file every 100 ms.
  for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i) % names.size()];
    const std::string file = fmt::format("{}.txt", i);
    switch (i % 4) {
      case 0: drop(server, "ImportCash/" + file, name + " 5"); break;
      case 1: drop(server, "ImportUser/" + file, fmt::format("NEW{} pw", i)); break;
      case 2: drop(server, "ImportItem/" + file, name + " 412 0 0 0 0 0 0"); break;
      case 3: drop(server, "ImportPass/" + file, name + " pw"); break;
    }
    std::this_thread::sleep_for(100ms);
  }
  for (std::thread& worker : workers) worker.join();

  EXPECT_GE(tally.rounds, kWorkers) << "every worker got through at least a round";
  EXPECT_EQ(tally.unanswered, 0);
  EXPECT_EQ(tally.reconnectFailures, 0);
  ASSERT_FALSE(server.wait_for_exit(0ms)) << server.stderr_text();
  EXPECT_EQ(server.stderr_text().find("erro interno"), std::string::npos) << server.stderr_text();

  // A fresh game server still logs in an account the import thread made
  // meanwhile, one nobody else plays.
  ASSERT_TRUE(eventually([&] { return stored_account(server, "NEW1").has_value(); }, 10s));
  auto late = connect_open(server);
  ASSERT_TRUE(late);
  EXPECT_EQ(opcodes_of(exchange(*late, opcode::AccountLogin, 1, login_body("NEW1", "pw"))),
            (std::vector<std::uint16_t>{opcode::AccountLoginOk, opcode::AccountInfo}));
  for (const std::string& name : names) EXPECT_TRUE(stored_account(server, name)) << name;
}

}  // namespace
}  // namespace quorv::testing

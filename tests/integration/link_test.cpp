// The link with game servers through the real binary: slots, sessions,
// framing faults and relays between connections.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "wire/opcodes.h"
#include "support/game_client.h"
#include "support/server_process.h"

namespace quorv::testing {
namespace {

auto carries(std::uint16_t opcode, std::string_view body) {
  return [opcode, body = std::string(body)](const ReceivedFrame& frame) {
    return frame.opcode() == opcode && frame.body_text() == body;
  };
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start_and_wait()) << server_.stderr_text(); }

  // A game server whose session is open: relays reach open slots only, and
  // the sender's own slot is one of them, so its probe coming back proves it.
  // Nothing when the server refuses or drops the connection.
  std::unique_ptr<GameClient> connect_open() {
    auto client = GameClient::connect(server_.port());
    const std::string probe = fmt::format("probe {}", ++probes_);
    if (!client || !client->send(opcode::RelayB, 0, probe) || !client->receive_until(carries(opcode::RelayB, probe))) {
      return nullptr;
    }
    return client;
  }

  std::vector<std::unique_ptr<GameClient>> connect_open(int count) {
    std::vector<std::unique_ptr<GameClient>> clients;
    for (int i = 0; i < count; ++i) clients.push_back(connect_open());
    return clients;
  }

  ServerProcess server_;
  int probes_ = 0;
};

TEST_F(LinkTest, RelayReachesEveryOpenSlotFinishedAnew) {
  auto clients = connect_open(3);
  for (const auto& client : clients) ASSERT_TRUE(client);

  for (const std::uint16_t opcode : {opcode::RelayA, opcode::RelayB}) {
    const std::string body = fmt::format("relayed body {:04X}", opcode);
    Frame plain = plain_frame(opcode, 321, body);
    std::fill(plain.begin() + 8, plain.begin() + 12, 0xA5);  // the reserved word passes unread
    const Frame sent = clients[0]->finish(plain);
    ASSERT_TRUE(clients[0]->send_raw(sent));

    int same_selector = 0;
    for (const auto& client : clients) {
      // The other two sit idle when the relay is queued: their sessions are
      // woken by the queue itself.
      const auto got = client->receive_until(carries(opcode, body), 2s);
      ASSERT_TRUE(got) << fmt::format("{:04X}", opcode);
      EXPECT_TRUE(got->checksumOk);
      Frame unkeyed = got->bytes;
      unkeyed[2] = unkeyed[3] = 0;
      EXPECT_EQ(unkeyed, plain);
      same_selector += got->keySelector == sent[2];
    }
    EXPECT_LT(same_selector, 3) << "copies are finished anew, not forwarded as received";
  }
}

TEST_F(LinkTest, EleventhConnectionIsRefusedUntilASlotFrees) {
  auto clients = connect_open(10);
  for (const auto& client : clients) ASSERT_TRUE(client);

  const auto eleventh = GameClient::connect(server_.port());
  ASSERT_TRUE(eleventh);
  EXPECT_TRUE(eleventh->closed_by_server());
  EXPECT_TRUE(server_.wait_for_stderr("Sem slot livre para nova conexão — recusando\n"));

  // Slot 3 frees once its session sees the close; until then a newcomer is
  // refused like the eleventh.
  clients[3].reset();
  std::unique_ptr<GameClient> newcomer;
  for (int attempt = 0; attempt < 200 && !newcomer; ++attempt) {
    newcomer = connect_open();
    if (!newcomer) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(newcomer);
  clients[3] = std::move(newcomer);

  // The slot's new session has its own outbound queue: everybody, the
  // newcomer on the reused slot included, gets the next relay.
  ASSERT_TRUE(clients[3]->send(opcode::RelayA, 9, "after reuse"));
  for (const auto& client : clients) EXPECT_TRUE(client->receive_until(carries(opcode::RelayA, "after reuse")));

  const auto another = GameClient::connect(server_.port());
  ASSERT_TRUE(another);
  EXPECT_TRUE(another->closed_by_server());
}

// Connections that send no valid frame (nothing at all, the preamble only,
// half a frame) hold slots only for a few seconds, so they cannot keep game
// servers out; one that has spoken keeps its slot however long it is quiet.
TEST_F(LinkTest, OnlyConnectionsThatHaveSpokenKeepTheirSlots) {
  const auto spoken = connect_open();
  ASSERT_TRUE(spoken);
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<GameClient>> silent;
  for (int i = 0; i < 9; ++i) {
    auto client = GameClient::connect(server_.port(), /*send_preamble=*/i % 3 != 0);
    ASSERT_TRUE(client);
    if (i % 3 == 2) {
      Frame half = client->finish(plain_frame(opcode::RelayA, 1, "never finished"));
      half.resize(half.size() / 2);
      ASSERT_TRUE(client->send_raw(half));
    }
    silent.push_back(std::move(client));
  }
  ASSERT_TRUE(server_.wait_for_log("conexão endereço=127.0.0.1 slot=9")) << server_.log_text();
  const auto refused = GameClient::connect(server_.port());
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->closed_by_server()) << "every slot is held";

  for (auto& client : silent) EXPECT_TRUE(client->closed_by_server(30s));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 4s) << "closed before their time";
  // The log is written by a thread of its own: a line may follow the close.
  for (int slot = 1; slot <= 9; ++slot) {
    const std::string line =
        fmt::format("WARN conexão recusada endereço=127.0.0.1 slot={} motivo=nenhum quadro válido em 5 s", slot);
    EXPECT_TRUE(server_.wait_for_log(line)) << line << "\n" << server_.log_text();
  }
  EXPECT_EQ(server_.log_text().find("slot=0 motivo=nenhum quadro"), std::string::npos) << server_.log_text();

  std::unique_ptr<GameClient> newcomer;
  for (int attempt = 0; attempt < 200 && !newcomer; ++attempt) {
    newcomer = connect_open();
    if (!newcomer) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(newcomer) << "a game server gets in once the silent ones are gone";
  // Quiet past the limit since its first frame, the first one is still served.
  ASSERT_TRUE(spoken->send(opcode::RelayA, 2, "still spoken"));
  EXPECT_TRUE(spoken->receive_until(carries(opcode::RelayA, "still spoken")));
}

// A session asleep on an idle connection wakes when a frame is queued for
// it. Waiting out the receive timeout instead would take up to 200 ms, half
// of that on average, so of several relays in a row some would miss a bound
// of 100 ms; a woken session needs a small fraction of it.
TEST_F(LinkTest, FramesQueuedForAnIdleConnectionLeaveAtOnce) {
  const auto sender = connect_open();
  const auto idle = connect_open();
  ASSERT_TRUE(sender && idle);

  for (int round = 0; round < 6; ++round) {
    const std::string body = fmt::format("wake {}", round);
    const auto sent_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(sender->send(round % 2 == 0 ? opcode::RelayA : opcode::RelayB, 3, body));
    ASSERT_TRUE(idle->receive_until([&](const ReceivedFrame& frame) { return frame.body_text() == body; }, 2s))
        << body;
    EXPECT_LT(std::chrono::steady_clock::now() - sent_at, 100ms) << body;
  }
}

TEST_F(LinkTest, FramesOfOneSendAreRelayedInOrder) {
  const auto sender = connect_open();
  const auto receiver = connect_open();
  ASSERT_TRUE(sender && receiver);

  Frame all;
  for (const char* body : {"first", "second", "third"}) {
    const Frame frame = sender->finish(plain_frame(opcode::RelayA, 8, body));
    all.insert(all.end(), frame.begin(), frame.end());
  }
  ASSERT_TRUE(sender->send_raw(all));

  ASSERT_TRUE(receiver->receive_until(carries(opcode::RelayA, "first")));
  const auto second = receiver->receive();
  const auto third = receiver->receive();
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->body_text(), "second");
  EXPECT_EQ(third->body_text(), "third");
}

TEST_F(LinkTest, BadChecksumDoesNotHoldBackTheFrameBehindIt) {
  const auto sender = connect_open();
  const auto receiver = connect_open();
  ASSERT_TRUE(sender && receiver);

  Frame both = sender->finish(plain_frame(opcode::RelayA, 1, "bad checksum"));
  both[3] ^= 0x5A;
  const Frame good = sender->finish(plain_frame(opcode::RelayA, 2, "good frame"));
  both.insert(both.end(), good.begin(), good.end());
  ASSERT_TRUE(sender->send_raw(both));

  // Nothing else is sent after these two, so the good frame must be handled
  // from the same receive.
  std::vector<ReceivedFrame> skipped;
  EXPECT_TRUE(receiver->receive_until(carries(opcode::RelayA, "good frame"), 2s, &skipped));
  for (const auto& frame : skipped) EXPECT_NE(frame.body_text(), "bad checksum");
}

TEST_F(LinkTest, MalformedStartOfStreamEndsOnlyThatConnection) {
  const auto frame_of_size = [](std::uint16_t size) {
    Frame bytes(kPreamble.begin(), kPreamble.end());
    Frame header(kHeaderSize, 0);
    header[0] = static_cast<std::uint8_t>(size & 0xFF);
    header[1] = static_cast<std::uint8_t>(size >> 8);
    bytes.insert(bytes.end(), header.begin(), header.end());
    return bytes;
  };
  const struct {
    const char* name;
    Frame bytes;
  } cases[] = {
      {"wrong preamble", {0x11, 0xF3, 0x11, 0x1E, 0, 0, 0, 0}},
      {"frame size 11", frame_of_size(11)},
      {"frame size 20001", frame_of_size(20001)},
  };
  const auto bystander = connect_open();
  ASSERT_TRUE(bystander);

  for (const auto& c : cases) {
    const auto client = GameClient::connect(server_.port(), /*send_preamble=*/false);
    ASSERT_TRUE(client) << c.name;
    ASSERT_TRUE(client->send_raw(c.bytes)) << c.name;
    EXPECT_TRUE(client->closed_by_server()) << c.name;
  }

  ASSERT_TRUE(bystander->send(opcode::RelayA, 4, "still here"));
  EXPECT_TRUE(bystander->receive_until(carries(opcode::RelayA, "still here")));
}

}  // namespace
}  // namespace quorv::testing

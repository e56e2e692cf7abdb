// Driving account requests against the real server over loopback: request
// bodies as a game server sends them, an exchange that waits exactly as long
// as the server needs to answer, and access to the account files the server
// reads and writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "records/records.h"
#include "wire/requests.h"
#include "support/game_client.h"
#include "support/request_harness.h"
#include "support/server_process.h"

namespace quorv::testing {

Body login_body(std::string_view name, std::string_view password, std::string_view relog_key = {},
                std::uint32_t force = 0);
// The 3596-byte body of CharacterSave and CharacterSaveQuit.
Body save_body(const SaveBody& body);
// A save of the account's character in `slot` (clamped to 0..3 for the
// character), under the account's name.
Body save_of(const Account& account, std::int32_t slot, std::uint32_t offline = 0);
Body create_body(std::int32_t slot, std::string_view name, std::uint32_t face, std::uint32_t class_info = 0,
                 std::int32_t mortal_slot = 0);
Body blank_body(std::int32_t slot, std::string_view name, std::uint32_t class_id);
Body delete_body(std::int32_t slot, std::string_view password);
Body character_login_body(std::int32_t slot);
Body sub_body(std::uint32_t class_id, std::uint32_t learn, std::uint32_t face_group, std::uint32_t slot);
Body tempkey_body(std::int32_t kind, std::int32_t slot_value);

// Connects and waits until the session is open; the server slot is the
// number of sessions open before it.
std::unique_ptr<GameClient> connect_open(const ServerProcess& server);

// Sends the request, then a relay probe, and returns every frame that arrived
// before the probe came back (probes left out). A session handles its frames
// in order and queues their answers in order, so once the probe is back the
// request's answers are all in. Empty when the probe never comes back.
std::vector<ReceivedFrame> exchange(GameClient& client, std::uint16_t opcode, std::uint16_t client_id,
                                    const Body& body = {});
// Just the probe: whatever the server has sent this client so far.
std::vector<ReceivedFrame> pending(GameClient& client);
// Sends a frame of this exact length: the body cut or zero-padded.
std::vector<ReceivedFrame> exchange_sized(GameClient& client, std::uint16_t opcode, std::uint16_t client_id,
                                          const Body& body, std::size_t frame_length);

std::vector<std::uint16_t> opcodes_of(const std::vector<ReceivedFrame>& frames);
const ReceivedFrame* find_opcode(const std::vector<ReceivedFrame>& frames, std::uint16_t opcode);

// The account files below the server's working directory.
void put_account(const ServerProcess& server, const Account& account);
// A class template file such as npc/FM.
void put_class_template(ServerProcess& server, std::string_view file, const PlayerBase& base);
// What a restart of the server would find: its journal, else the files.
std::optional<Account> stored_account(const ServerProcess& server, std::string_view name);

// A Player decoded from a frame at the offset.
Player player_at(const ReceivedFrame& frame, std::size_t offset);

// A fixture base for a suite that shares one real server: the suite's
// SetUpTestSuite calls start_suite. `Suite` is the deriving fixture, so
// every suite has its own server.
template <class Suite>
class SharedServerTest : public ::testing::Test {
 protected:
  // Starts the server once `prepare` has written the files it needs, and
  // opens the sessions of game server slots 0, 1, ... in this order.
  static void start_suite(std::size_t sessions, const std::function<void(ServerProcess&)>& prepare = {}) {
    server_ = std::make_unique<ServerProcess>();
    if (prepare) prepare(*server_);
    ASSERT_TRUE(server_->start_and_wait()) << server_->stderr_text();
    for (std::size_t n = 0; n < sessions; ++n) {
      sessions_.push_back(connect_open(*server_));
      ASSERT_TRUE(sessions_.back());
    }
  }
  static void TearDownTestSuite() {
    sessions_.clear();
    server_.reset();
  }
  // Frames an earlier case left behind (broadcasts, announcements) must not
  // show up in this one's answers.
  void SetUp() override {
    for (const auto& session : sessions_) {
      if (session) pending(*session);
    }
  }
  static GameClient& slot(int n) { return *sessions_.at(static_cast<std::size_t>(n)); }

  static inline std::unique_ptr<ServerProcess> server_;
  static inline std::vector<std::unique_ptr<GameClient>> sessions_;
};

}  // namespace quorv::testing

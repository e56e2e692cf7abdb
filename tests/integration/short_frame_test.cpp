// Frames one byte shorter than their request's minimum are dropped before
// any handler runs: no answer, no change on disk or online. Each case also
// sends the frame at its minimum length, which is answered, so a dropped
// short frame cannot pass for a request that never answers.
#include <string>

#include <gtest/gtest.h>

#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/sample_account.h"

namespace quorv::testing {
namespace {

using Opcodes = std::vector<std::uint16_t>;

class ShortFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start_and_wait()) << server_.stderr_text();
    client_ = connect_open(server_);
    ASSERT_TRUE(client_);
    Account account = sample_account("SHORT", 1);
    account.password.set("pw");
    clear_slot(account, 1);
    clear_slot(account, 2);
    account.characters[0].base.equips[0].efv1 = 1;
    put_account(server_, account);
  }

  std::vector<ReceivedFrame> sized(std::uint16_t opcode, std::uint16_t id, const Body& body, std::size_t length) {
    return exchange_sized(*client_, opcode, id, body, length);
  }
  Account stored() { return stored_account(server_, "SHORT").value_or(Account{}); }

  ServerProcess server_;
  std::unique_ptr<GameClient> client_;
};

TEST_F(ShortFrameTest, ShortFramesAreDroppedAndMinimumFramesAnswered) {
  struct Case {
    const char* name;
    std::uint16_t opcode;
    std::size_t minimum;
    std::uint16_t client;
    Body body;
    Opcodes answer;  // at the minimum length
  };
  // In order: each case builds on the answers of the ones before it.
  const Case cases[] = {
      {"AccountLogin", opcode::AccountLogin, 116, 1, login_body("SHORT", "pw"),
       {opcode::AccountLoginOk, opcode::AccountInfo}},
      {"TempkeyRequest", opcode::TempkeyRequest, 20, 1, tempkey_body(1, 0), {opcode::TempkeyIssued}},
      {"CharacterCreateBlank", opcode::CharacterCreateBlank, 36, 1, blank_body(1, "Shorty", 0),
       {opcode::CharacterCreateOk}},
      {"CharacterCreate", opcode::CharacterCreate, 44, 1, create_body(2, "Shortz", 17), {opcode::CharacterCreateOk}},
      {"CharacterDelete", opcode::CharacterDelete, 44, 1, delete_body(2, "pw"), {opcode::CharacterDeleteOk}},
      {"CharacterLogin", opcode::CharacterLogin, 32, 1, character_login_body(0),
       {opcode::TextNotice, opcode::CharacterInfo, opcode::CharacterData, opcode::TextNotice,
        opcode::FriendPresence}},
      {"CharacterSaveQuit", opcode::CharacterSaveQuit, 3608, 1, save_of(sample_account("SHORT", 1), 0),
       {opcode::CharacterSaveQuitDone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Account before = stored();
    EXPECT_TRUE(sized(c.opcode, c.client, c.body, c.minimum - 1).empty());
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(opcodes_of(sized(c.opcode, c.client, c.body, c.minimum)), c.answer);
  }
}

TEST_F(ShortFrameTest, ShortSaveAndSubCharacterFramesChangeNothing) {
  ASSERT_FALSE(sized(opcode::AccountLogin, 1, login_body("SHORT", "pw"), 116).empty());
  ASSERT_FALSE(sized(opcode::CharacterLogin, 1, character_login_body(0), 32).empty());
  const Account before = stored();

  // A short save of the wrong slot would print savemob2; only the whole one
  // may.
  const Body wrong_slot = save_of(before, 3);
  EXPECT_TRUE(sized(opcode::CharacterSave, 1, wrong_slot, 3607).empty());
  EXPECT_TRUE(sized(opcode::CharacterSave, 1, wrong_slot, 3608).empty());
  ASSERT_TRUE(server_.wait_for_stdout("SHORT - err, savemob2\n"));
  const std::string out = server_.stdout_text();
  EXPECT_EQ(out.find("savemob2"), out.rfind("savemob2")) << out;

  EXPECT_TRUE(sized(opcode::SubCharacterCreate, 1, sub_body(1, 0xFFFFFFFF, 15, 1), 51).empty());
  EXPECT_TRUE(sized(opcode::SubCharacterCreate, 1, sub_body(1, 0xFFFFFFFF, 15, 3), 52).empty());
  // The save writes the online copy: only the whole request reached it.
  EXPECT_TRUE(sized(opcode::CharacterSave, 1, save_of(before, 0), 3608).empty());
  const Account after = stored();
  EXPECT_EQ(after.characters[1].sub, before.characters[1].sub);
  EXPECT_EQ(after.characters[3].sub.subStatus, 1);
}

}  // namespace
}  // namespace quorv::testing

// Seals and the second password through the real binary, with accounts
// logged in the way a game server does it.
#include <gtest/gtest.h>

#include <filesystem>

#include "world/sealing.h"
#include "base/atomic_file.h"
#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/sample_account.h"

namespace quorv::testing {
namespace {

using Opcodes = std::vector<std::uint16_t>;

constexpr std::uint16_t kOwnerClient = 3;
constexpr std::uint16_t kOpenerClient = 4;

Body seal_open_body(std::uint32_t place, std::string_view name) {
  return std::move(Body().zeros(4).u32(place).zeros(14).text(name, 16));
}

class SealTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.write_file("Config.txt", "Sapphire 7\r\nLastSeal 300\r\n");
    Account owner = sample_account("OWNER", 1);
    owner.password.set("pw");
    Player& hero = owner.characters[1];
    hero.base.name.set("Sealme");
    hero.base.classInfo = 1;
    hero.base.learn = 1u << 23;
    hero.base.baseStatus.level = 120;
    hero.base.equips[0] = Item{11, 0, 0, 11, 1, 0, 0};
    put_account(server_, owner);

    Account opener = sample_account("OPENER", 2);
    opener.password.set("pw");
    opener.characters[2] = Player{};
    opener.characters[0].base.inventory[10] = seal_item(301);
    opener.characters[0].base.inventory[11] = Item{412, 59, 1, 59, 45, 0, 0};  // names seal 301 too
    put_account(server_, opener);

    ASSERT_TRUE(server_.start_and_wait()) << server_.stderr_text();
    client_ = connect_open(server_);
    ASSERT_TRUE(client_);
  }

  // Logged in and playing the slot.
  void enter(std::string_view name, std::uint16_t client, std::int32_t slot) {
    ASSERT_EQ(opcodes_of(exchange(*client_, opcode::AccountLogin, client, login_body(name, "pw"))),
              (Opcodes{opcode::AccountLoginOk, opcode::AccountInfo}));
    ASSERT_NE(find_opcode(exchange(*client_, opcode::CharacterLogin, client, character_login_body(slot)),
                          opcode::CharacterInfo),
              nullptr);
  }

  std::string file(const std::filesystem::path& name) {
    return read_whole_file(server_.work_dir() / name).value().value_or(std::string());
  }

  ServerProcess server_;
  std::unique_ptr<GameClient> client_;
};

TEST_F(SealTokenTest, SealIsCreatedDescribedAndOpenedOnlyFromTheSealItem) {
  enter("OWNER", kOwnerClient, 1);
  const auto sealed = exchange(*client_, opcode::SealCreate, kOwnerClient);
  ASSERT_EQ(opcodes_of(sealed), (Opcodes{opcode::CharacterDeleteOk, opcode::SealCreated, opcode::ItemDelivery}));
  EXPECT_EQ(i32_at(sealed[1].bytes, 12), 1);
  EXPECT_EQ(text_at(sealed[2].bytes, 16, 16), "OWNER");
  EXPECT_EQ(Frame(sealed[2].bytes.begin() + 32, sealed[2].bytes.end()), (Frame{0x73, 0x0D, 59, 1, 59, 45, 0, 0}));
  EXPECT_EQ(file("Config.txt"), "Sapphire 7\r\nLastSeal 301\r\n");
  EXPECT_TRUE(std::filesystem::exists(server_.work_dir() / "seal" / "301.xml"));
  EXPECT_TRUE(stored_account(server_, "OWNER").value_or(Account{}).characters[1].empty());

  const auto info = exchange(*client_, opcode::SealInfo, kOwnerClient, Body().i32(301));
  ASSERT_EQ(opcodes_of(info), Opcodes{opcode::SealInfo});
  ASSERT_EQ(info[0].bytes.size(), 56u);
  EXPECT_EQ(i32_at(info[0].bytes, 12), 301);
  EXPECT_EQ(u16_at(info[0].bytes, 16), 11);          // face
  EXPECT_EQ(u16_at(info[0].bytes, 18), 120);         // level
  EXPECT_EQ(u16_at(info[0].bytes, 36), 1 * 24 + 23);  // first skill
  const auto missing = exchange(*client_, opcode::SealInfo, kOwnerClient, Body().i32(302));
  ASSERT_EQ(opcodes_of(missing), Opcodes{opcode::SealInfo});
  ASSERT_EQ(missing[0].bytes.size(), 16u);
  EXPECT_EQ(i32_at(missing[0].bytes, 12), -1);

  enter("OPENER", kOpenerClient, 0);
  EXPECT_EQ(opcodes_of(exchange(*client_, opcode::SealOpen, kOpenerClient, seal_open_body(11, "Clone"))),
            Opcodes{opcode::CharacterCreateFail});
  EXPECT_EQ(opcodes_of(exchange(*client_, opcode::SealOpen, kOpenerClient, seal_open_body(10, "Reborn-2"))),
            Opcodes{opcode::CharacterCreateOk});
  const Account opener = stored_account(server_, "OPENER").value_or(Account{});
  EXPECT_EQ(opener.characters[2].base.name.raw(), "Reborn-2");
  EXPECT_EQ(opener.characters[2].base.baseStatus.level, 120u);
  EXPECT_EQ(opener.characters[2].base.gold, 0);
  EXPECT_TRUE(opener.characters[0].base.inventory[10].empty());
  EXPECT_EQ(opener.characters[0].base.inventory[11].itemId, 412) << "the ordinary item stays";
}

TEST_F(SealTokenTest, TokenIsTakenComparedOnSixBytesAndReplacedOnRequest) {
  enter("OWNER", kOwnerClient, 0);
  const auto check = [&](std::string_view token, std::int32_t mode) {
    return opcodes_of(exchange(*client_, opcode::TokenCheck, kOwnerClient, Body().text(token, 16).i32(mode)));
  };
  EXPECT_EQ(check("abcdefgh", 0), Opcodes{opcode::TokenOk});
  EXPECT_EQ(stored_account(server_, "OWNER").value_or(Account{}).token.raw(), "abcdefgh");
  EXPECT_EQ(check("abcdefXY", 0), Opcodes{opcode::TokenOk});
  EXPECT_EQ(check("abcdeZgh", 0), Opcodes{opcode::TokenWrong});
  EXPECT_EQ(check("fresh", 1), Opcodes{opcode::TokenOk});
  EXPECT_EQ(stored_account(server_, "OWNER").value_or(Account{}).token.raw(), "fresh");
  EXPECT_EQ(check("abcdefgh", 0), Opcodes{opcode::TokenWrong});
}

}  // namespace
}  // namespace quorv::testing

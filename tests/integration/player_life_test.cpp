// One player's whole life through the real binary, across a restart: what
// the server wrote is all that survives it.
#include <signal.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "wire/opcodes.h"
#include "support/account_requests.h"

namespace quorv::testing {
namespace {

using Opcodes = std::vector<std::uint16_t>;

constexpr std::size_t kListNames = 48;  // CharacterList names inside AccountLoginOk
constexpr std::size_t kLoginOkStorageGold = 1960;
constexpr std::size_t kInfoCash = 132;

PlayerBase class_template(std::uint32_t level) {
  PlayerBase base{};
  base.baseStatus.level = level;
  base.currentStatus.level = level;
  base.lastPosition = Position{300, 400};
  return base;
}

TEST(PlayerLifeTest, EverySavedValueIsThereAfterARestart) {
  auto first = std::make_unique<ServerProcess>();
  put_class_template(*first, "npc/TK", class_template(1));
  put_class_template(*first, "npc/FM", class_template(2));
  put_class_template(*first, "npc/BM", class_template(3));
  put_class_template(*first, "npc/HT", class_template(4));
  Account fresh{};
  fresh.username.set("LIFE");
  fresh.password.set("pw");
  fresh.storageGold = 5;
  put_account(*first, fresh);
  ASSERT_TRUE(first->start_and_wait()) << first->stderr_text();
  auto client = connect_open(*first);
  ASSERT_TRUE(client);

  ASSERT_EQ(opcodes_of(exchange(*client, opcode::AccountLogin, 1, login_body("life", "pw"))),
            (Opcodes{opcode::AccountLoginOk, opcode::AccountInfo}));
  ASSERT_EQ(opcodes_of(exchange(*client, opcode::CharacterCreateBlank, 1, blank_body(0, "Life-1", 0))),
            Opcodes{opcode::CharacterCreateOk});
  ASSERT_EQ(opcodes_of(exchange(*client, opcode::CharacterCreate, 1, create_body(1, "Hero", 26, 3, 1))),
            Opcodes{opcode::CharacterCreateOk});
  const auto entered = exchange(*client, opcode::CharacterLogin, 1, character_login_body(1));
  ASSERT_NE(find_opcode(entered, opcode::CharacterInfo), nullptr);
  Player hero = player_at(*find_opcode(entered, opcode::CharacterInfo), 12);
  EXPECT_EQ(hero.base.baseStatus.level, 3u) << "class 2 template";

  SaveBody save{};
  save.slot = 1;
  save.accountName.set("LIFE");
  hero.base.gold = 500;
  hero.base.experience = 123456;
  save.player = hero;
  save.skillbar1 = hero.base.skillbar1;
  save.skillbar2 = hero.skillbar2;
  save.cash = 77;
  save.storageGold = 40;
  save.charslot = 1;
  EXPECT_TRUE(exchange(*client, opcode::CharacterSave, 1, save_body(save)).empty());
  hero.base.gold = 600;
  hero.base.lastPosition = Position{2500, 2600};
  save.player = hero;
  save.storageGold = 42;
  ASSERT_EQ(opcodes_of(exchange(*client, opcode::CharacterSaveQuit, 1, save_body(save))),
            Opcodes{opcode::CharacterSaveQuitDone});

  // Nothing survives but the files: the first server is killed outright and
  // a second one starts on a copy of its account and index folders and its
  // journal, which holds the saves not yet written into the account files.
  ::kill(first->pid(), SIGKILL);
  ASSERT_TRUE(first->wait_for_exit());
  auto second = std::make_unique<ServerProcess>();
  for (const char* entry : {"account", "char", "npc", "journal.bin"}) {
    std::filesystem::copy(first->work_dir() / entry, second->work_dir() / entry,
                          std::filesystem::copy_options::recursive);
  }
  client.reset();
  first.reset();
  ASSERT_TRUE(second->start_and_wait()) << second->stderr_text();
  client = connect_open(*second);
  ASSERT_TRUE(client);

  const auto again = exchange(*client, opcode::AccountLogin, 1, login_body("LIFE", "pw"));
  ASSERT_EQ(opcodes_of(again), (Opcodes{opcode::AccountLoginOk, opcode::AccountInfo}));
  EXPECT_EQ(text_at(again[0].bytes, kListNames, 16), "Life-1");
  EXPECT_EQ(text_at(again[0].bytes, kListNames + 16, 16), "Hero");
  EXPECT_EQ(i32_at(again[0].bytes, kLoginOkStorageGold), 42);
  EXPECT_EQ(i32_at(again[1].bytes, kInfoCash), 77);
  const auto back = exchange(*client, opcode::CharacterLogin, 1, character_login_body(1));
  ASSERT_NE(find_opcode(back, opcode::CharacterInfo), nullptr);
  EXPECT_EQ(player_at(*find_opcode(back, opcode::CharacterInfo), 12), hero);
  EXPECT_TRUE(std::filesystem::exists(second->work_dir() / "char/L/Life-1"));
  EXPECT_EQ(stored_account(*second, "LIFE")->charslot, -1);
}

}  // namespace
}  // namespace quorv::testing

// Saving characters through the real binary: the save checks and their
// console lines, the merge of the body into the account, and the offline
// announcement with its export file.
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "records/layout.h"
#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/sample_account.h"

namespace quorv::testing {
namespace {

using Opcodes = std::vector<std::uint16_t>;
const Opcodes kAccepted{opcode::AccountLoginOk, opcode::AccountInfo};

Account account_named(std::string_view name) {
  Account account = sample_account(name, 1);
  account.password.set("pw");
  return account;
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A body in which every merged value differs from sample_account's.
SaveBody full_save(std::string_view name, std::int32_t slot) {
  SaveBody body{};
  body.slot = slot;
  body.player = sample_account("X", 7).characters[0];
  body.player.base.name.set("Saved");
  body.player.base.skillbar1 = {9, 9, 9, 9};
  body.player.skillbar2.fill(8);
  body.storageItems[0] = Item{1234, 1, 1, 1, 1, 1, 1};
  body.storageGold = 777;
  body.skillbar1 = {1, 2, 3, 4};
  for (std::uint8_t i = 0; i < 16; ++i) body.skillbar2[i] = static_cast<std::uint8_t>(10 + i);
  body.accountName.set(name);
  body.friends[0].set("Pal");
  body.friends[29].set("Last");
  body.blockPassword.set("9999");
  body.blockStatus = 1;
  body.cash = 4242;
  body.insignia = -5;
  body.banType = 1;
  body.banDate = DateTime{1, 2, 2001, 3, 4, 5};  // long run out: the account can log in again
  body.position = Position{11, 22};
  body.charslot = 2;
  body.unique = 99;
  body.dailyReceived = {false, false, true, false, false, false, false};
  body.weekyear = 12;
  body.waterDay = 3;
  body.waterTotal = 4;
  body.divina = DateTime{5, 6, 2031, 7, 8, 9};
  body.sephira = DateTime{6, 7, 2032, 8, 9, 10};
  body.singleGift = 5;
  return body;
}

// The character full_save sends, as it must be stored: with the body's skill
// bars in place of the stale copies inside it.
Player saved_character() {
  Player character = sample_account("X", 7).characters[0];
  character.base.name.set("Saved");
  character.base.skillbar1 = {1, 2, 3, 4};
  for (std::uint8_t i = 0; i < 16; ++i) character.skillbar2[i] = static_cast<std::uint8_t>(10 + i);
  return character;
}

// Values a save does not carry, all set, so a merge that drops or resets
// them shows.
Account with_unsaved_values(Account account) {
  account.token.set("TOKEN");
  account.tempkey.set("KEPT-RELOG-KEY");
  account.loginLockFlag = 3;
  account.alreadyReseted = true;
  return account;
}

// The stored account after a save of full_save's body in `slot`: each value
// the body carries is checked against what full_save put there, and all
// the rest against the account before the save.
void expect_full_save(const Account& saved, const Account& before, std::size_t slot, std::int16_t charslot) {
  for (std::size_t other = 0; other < kCharacterSlots; ++other) {
    if (other != slot) {
      EXPECT_EQ(saved.characters[other], before.characters[other]) << "character " << other;
    }
  }
  EXPECT_EQ(saved.characters[slot], saved_character());

  std::array<Item, kStoragePlaces> storage{};
  storage[0] = Item{1234, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(saved.storageItems, storage);
  EXPECT_EQ(saved.storageGold, 777u);
  std::array<TextField<16>, kFriends> friends{};
  friends[0].set("Pal");
  friends[29].set("Last");
  EXPECT_EQ(saved.friends, friends);
  EXPECT_EQ(saved.blockPassword.text(), "9999");
  EXPECT_EQ(saved.blockStatus, 1);
  EXPECT_EQ(saved.cash, 4242u);
  EXPECT_EQ(saved.insignia, -5);
  EXPECT_EQ(saved.banType, 1u);
  EXPECT_EQ(saved.banDate, (DateTime{1, 2, 2001, 3, 4, 5}));
  EXPECT_EQ(saved.position, (Position{11, 22}));
  EXPECT_EQ(saved.charslot, charslot);
  EXPECT_EQ(saved.unique, 99);
  EXPECT_EQ(saved.dailyReceived, (std::array<bool, kDailyFlags>{false, false, true, false, false, false, false}));
  EXPECT_EQ(saved.weekyear, 12);
  EXPECT_EQ(saved.waterDay, 3);
  EXPECT_EQ(saved.waterTotal, 4);
  EXPECT_EQ(saved.divina, (DateTime{5, 6, 2031, 7, 8, 9}));
  EXPECT_EQ(saved.sephira, (DateTime{6, 7, 2032, 8, 9, 10}));
  EXPECT_EQ(saved.singleGift, 5u);

  EXPECT_EQ(saved.username, before.username);
  EXPECT_EQ(saved.password, before.password);
  EXPECT_EQ(saved.token, before.token);
  EXPECT_EQ(saved.access, before.access);
  EXPECT_EQ(saved.loginLockYear, before.loginLockYear);
  EXPECT_EQ(saved.loginLockFlag, before.loginLockFlag);
  EXPECT_EQ(saved.tempkey, before.tempkey);
  EXPECT_EQ(saved.alreadyReseted, before.alreadyReseted);
}

class SavingTest : public SharedServerTest<SavingTest> {
 protected:
  static void SetUpTestSuite() {
    // This machine is row 3 of the server list, so exports go to account3.
    start_suite(2, [](ServerProcess& server) { server.write_file("serverlist.txt", "3 0 127.0.0.1\n"); });
    ASSERT_TRUE(server_->wait_for_stdout("(ServerIndex=3)"));
  }

  static std::vector<ReceivedFrame> send(std::uint16_t opcode, std::uint16_t id, const Body& body = {}) {
    return exchange(slot(0), opcode, id, body);
  }
  // Logged in on server slot 0 and, unless told otherwise, playing `playing`.
  static void enter(const Account& account, std::uint16_t id, std::optional<std::int32_t> playing) {
    put_account(*server_, account);
    ASSERT_EQ(opcodes_of(send(opcode::AccountLogin, id, login_body(account.username.text(), "pw"))), kAccepted);
    if (playing) {
      ASSERT_FALSE(send(opcode::CharacterLogin, id, character_login_body(*playing)).empty());
    }
    pending(slot(1));
  }
  static Account stored(std::string_view name) { return stored_account(*server_, name).value_or(Account{}); }
};

TEST_F(SavingTest, SaveChecksPrintTheirLinesAndSaveNothing) {
  const Account one = account_named("SAVEONE");
  enter(one, 1, std::nullopt);
  EXPECT_TRUE(send(opcode::CharacterSave, 1, save_of(one, 0)).empty());
  EXPECT_TRUE(server_->wait_for_stdout("\nSAVEONE - err, savemob1. Slot -1\n"));

  const Account two = account_named("SAVETWO");
  enter(two, 2, 1);
  EXPECT_TRUE(send(opcode::CharacterSave, 2, save_of(two, 2)).empty());
  EXPECT_TRUE(server_->wait_for_stdout("\nSAVETWO - err, savemob2\n"));

  // An entry nobody logged into has character 0 selected and is not online.
  EXPECT_TRUE(send(opcode::CharacterSave, 3, save_of(two, 0)).empty());
  EXPECT_TRUE(server_->wait_for_stdout("\n - err, savemob3\n"));

  EXPECT_EQ(stored("SAVEONE"), one);
  EXPECT_EQ(stored("SAVETWO"), two);
}

TEST_F(SavingTest, SaveQuitChecksLogTheAccountOutWithoutSaving) {
  const Account one = account_named("QUITONE");
  enter(one, 4, 0);
  Account other = one;
  other.username.set("SOMEONE");
  EXPECT_TRUE(send(opcode::CharacterSaveQuit, 4, save_of(other, 0)).empty());
  EXPECT_TRUE(server_->wait_for_stdout("\nerr, savenquit1\n"));

  const Account two = account_named("QUITTWO");
  enter(two, 5, std::nullopt);
  EXPECT_TRUE(send(opcode::CharacterSaveQuit, 5, save_of(two, 0)).empty());
  EXPECT_TRUE(server_->wait_for_stdout("\nerr, savenquit2 QUITTWO\n"));

  EXPECT_TRUE(send(opcode::CharacterSaveQuit, 6, save_of(Account{}, 0)).empty());
  EXPECT_TRUE(server_->wait_for_stdout("\n - err, savenquit3\n"));

  EXPECT_EQ(stored("QUITONE"), one);
  EXPECT_EQ(stored("QUITTWO"), two);
  // Both entries are free again: a login there is answered, not ignored as
  // a repeat.
  EXPECT_EQ(opcodes_of(send(opcode::AccountLogin, 4, login_body("QUITONE", "pw"))), kAccepted);
  EXPECT_EQ(opcodes_of(send(opcode::AccountLogin, 5, login_body("QUITTWO", "pw"))), kAccepted);
}

TEST_F(SavingTest, SaveMergesTheBodyAndSaveQuitEndsWithNoCharslot) {
  const Account account = with_unsaved_values(account_named("MERGE"));
  enter(account, 10, 2);
  const SaveBody body = full_save("MERGE", 2);
  EXPECT_TRUE(send(opcode::CharacterSave, 10, save_body(body)).empty());
  EXPECT_TRUE(pending(slot(1)).empty()) << "no announcement without the offline flag";
  const Account first = stored("MERGE");
  expect_full_save(first, account, 2, 2);

  // Still playing: a second save is taken as well.
  SaveBody again = body;
  again.cash = 1;
  again.charslot = 3;
  EXPECT_TRUE(send(opcode::CharacterSave, 10, save_body(again)).empty());
  Account second = first;
  second.cash = 1;
  second.charslot = 3;
  EXPECT_EQ(stored("MERGE"), second);

  EXPECT_EQ(opcodes_of(send(opcode::CharacterSaveQuit, 10, save_body(body))),
            Opcodes{opcode::CharacterSaveQuitDone});
  expect_full_save(stored("MERGE"), account, 2, -1);
  EXPECT_EQ(opcodes_of(send(opcode::AccountLogin, 10, login_body("MERGE", "pw"))), kAccepted) << "logged out";
  EXPECT_FALSE(std::filesystem::exists(server_->work_dir() / "export"));
}

TEST_F(SavingTest, OfflineSaveAnnouncesToEverySlotAndExports) {
  const Account account = account_named("AWAY");
  enter(account, 20, 0);
  SaveBody body = full_save("AWAY", 0);
  body.offline = 1;
  const auto frames = send(opcode::CharacterSave, 20, save_body(body));
  for (const auto& seen : {frames, pending(slot(1))}) {
    ASSERT_EQ(opcodes_of(seen), Opcodes{opcode::FriendPresence});
    EXPECT_EQ(seen[0].client_id(), 0);
    EXPECT_EQ(text_at(seen[0].bytes, 12, 16), "Saved");
    EXPECT_EQ(i32_at(seen[0].bytes, 28), 2);
    EXPECT_EQ(i32_at(seen[0].bytes, 32), 0);
  }
  const std::string exported = file_bytes(server_->work_dir() / "export/account3/AWAY");
  ASSERT_EQ(exported.size(), 9405u);
  EXPECT_EQ(exported.substr(0, 9), std::string("\0\0\0\0\xFF\xFF\xFF\xFF\0", 9));
  const Account saved = stored("AWAY");
  expect_full_save(saved, account, 0, 2);
  const auto encoded = encode_account(saved);
  EXPECT_EQ(exported.substr(9, 9364), std::string(encoded.begin(), encoded.end()));
  EXPECT_EQ(exported.substr(9373), std::string(32, '\0'));
  // The entry stays online.
  EXPECT_EQ(opcodes_of(exchange(slot(1), opcode::AccountLogin, 20, login_body("AWAY", "pw"))),
            Opcodes{opcode::AccountInUse});

  EXPECT_EQ(opcodes_of(send(opcode::CharacterSaveQuit, 20, save_body(body))),
            (Opcodes{opcode::FriendPresence, opcode::CharacterSaveQuitDone}));
}

TEST_F(SavingTest, StaffIsAnnouncedOfflineOnlyBySave) {
  Account staff = account_named("STAFFER");
  staff.access = 2;
  enter(staff, 30, 1);
  EXPECT_EQ(opcodes_of(send(opcode::CharacterSave, 30, save_of(staff, 1, 1))), Opcodes{opcode::FriendPresence});
  EXPECT_EQ(opcodes_of(pending(slot(1))), Opcodes{opcode::FriendPresence});
  EXPECT_EQ(opcodes_of(send(opcode::CharacterSaveQuit, 30, save_of(staff, 1, 1))),
            Opcodes{opcode::CharacterSaveQuitDone});
  EXPECT_TRUE(pending(slot(1)).empty());
}

}  // namespace
}  // namespace quorv::testing

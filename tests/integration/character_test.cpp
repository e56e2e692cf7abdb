// The character slots of a logged-in account through the real binary:
// creation from a class template and from the blank character, deletion,
// entering the game and a character's second form.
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

// The position in this list is the class number: face 17 is built from entry 1 and face 36 from
// entry 3.
const char* const kTemplateFiles[] = {"npc/TK", "npc/FM", "npc/BM", "npc/HT"};

// Every template differs from the others and fills the places a creation
// empties, so what is kept and what is cleared both show.
PlayerBase class_template(int k) {
  // The values built on k tell the templates apart: k = 1 gives gold 1001, level 20 and str 41, so
  // a character made from the wrong file fails the comparison.
  PlayerBase base{};
  base.name.set("Template" + std::to_string(k));
  base.gold = 1000 + k;
  base.lastPosition = Position{static_cast<std::uint16_t>(100 + k), 200};
  base.baseStatus.level = 10u * static_cast<std::uint32_t>(k + 1);
  base.baseStatus.str = static_cast<std::uint16_t>(40 + k);
  base.currentStatus.maxHp = 300 + k;
  // A creation rewrites this item in part: 99, 3 and 4 are replaced, while 1, 2, 5 and 6 must come
  // through unchanged.
  base.equips[0] = Item{99, 1, 2, 3, 4, 5, 6};
  // Place 5 lies among places 1 to 14, which a creation empties; place 15 below lies just past
  // them and must be kept.
  base.equips[5] = Item{static_cast<std::uint16_t>(500 + k), 0, 0, 0, 0, 0, 0};
  base.equips[15] = Item{static_cast<std::uint16_t>(1500 + k), 0, 0, 0, 0, 0, 0};
  base.inventory[7] = Item{static_cast<std::uint16_t>(700 + k), 0, 0, 0, 0, 0, 0};
  base.skillbar1 = {1, 2, 3, 4};
  base.learn = 0x77;
  return base;
}

// Slots 1 and 2 free; slot 0 and 3 hold characters whose creation marks are
// 3 and 2.
Account account_named(std::string_view name) {
  // Tests compare the stored account with the one returned here, so a change to these slots or
  // marks shifts what they expect. The mark in slot 0 blocks its deletion; the one in slot 3 lets
  // the wrong-password answer show.
  Account account = sample_account(name, 1);
  account.password.set("pw");
  clear_slot(account, 1);
  clear_slot(account, 2);
  account.characters[0].base.equips[0].efv1 = 3;
  account.characters[3].base.equips[0].efv1 = 2;
  return account;
}

// The tests share one running server, so they stay apart by using an account name and a client id
// of their own. Character names registered in the index are shared as well and must differ between
// tests.
class CharacterTest : public SharedServerTest<CharacterTest> {
 protected:
  static void SetUpTestSuite() {
    start_suite(1, [](ServerProcess& server) {
      for (int k = 0; k < 4; ++k) put_class_template(server, kTemplateFiles[k], class_template(k));
    });
  }

  // Logs the account in on a client id of its own.
  static std::uint16_t log_in(const Account& account) {
    // The account must be in the server's files before the login below asks for it.
    put_account(*server_, account);
    const std::uint16_t id = ++last_client_;
    const auto frames = exchange(slot(0), opcode::AccountLogin, id, login_body(account.username.text(), "pw"));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
    // After a failed login the id is still returned and the test goes on.
    EXPECT_EQ(opcodes_of(frames), (Opcodes{opcode::AccountLoginOk, opcode::AccountInfo}));
    return id;
  }
  static std::vector<ReceivedFrame> send(std::uint16_t opcode, std::uint16_t id, const Body& body) {
    return exchange(slot(0), opcode, id, body);
  }
  // An account that yields no value reads as a blank one, so a comparison with a filled account
  // fails instead of throwing.
  static Account stored(std::string_view name) { return stored_account(*server_, name).value_or(Account{}); }

  static std::uint16_t last_client_;
};

// Raised before use, so the first login gets client id 1, and no two logins of the suite share an
// id.
std::uint16_t CharacterTest::last_client_ = 0;

TEST_F(CharacterTest, CreateBuildsFromTheTemplateOfTheFaceClass) {
  const std::uint16_t id = log_in(account_named("TPL"));
  const auto frames = send(opcode::CharacterCreate, id, create_body(1, "Knight", 17, 0x1234, 5));
  ASSERT_EQ(opcodes_of(frames), Opcodes{opcode::CharacterCreateOk});
  EXPECT_EQ(frames[0].size(), 920);

  // The expected character starts as template 1 and takes the changes of a creation one by one.
  // Whatever is not touched here, such as gold, position, both statuses, learn and equipment place
  // 15, must equal the template.
  Player expected{};
  expected.base = class_template(1);
  expected.base.name.set("Knight");
  // Of the 0x1234 sent, the low byte is what is stored.
  expected.base.classInfo = 0x34;
  for (std::size_t place = 1; place <= 14; ++place) expected.base.equips[place] = Item{};
  expected.base.inventory.fill(Item{});
  // The template's {99, 1, 2, 3, 4, 5, 6} with face 17 in the first and fourth values and 2 in the
  // fifth.
  expected.base.equips[0] = Item{17, 1, 2, 17, 2, 5, 6};
  expected.base.skillbar1.fill(255);
  expected.skillbar2.fill(255);
  expected.mortalSlot = 5;
  const Account account = stored("TPL");
  EXPECT_EQ(account.characters[1], expected);
  EXPECT_FALSE(std::filesystem::exists(server_->work_dir() / "char/K/Knight")) << "no index entry";
}

TEST_F(CharacterTest, CreateRefusals) {
  const Account account = account_named("REFUSE");
  const std::uint16_t id = log_in(account);
  struct Case {
    const char* what;
    Body body;
  };
  // Apart from the fault it is named for, a case asks for something that would work, slot 1 being
  // free and face 17 valid. 0x10011 cut to 16 bits would be 17, so that case fails if the face is
  // narrowed before it is checked.
  const Case cases[] = {
      {"face 10 has no class", create_body(1, "Mage", 10)},
      {"face 5 has no class", create_body(1, "Mage", 5)},
      {"face 40 has no class", create_body(1, "Mage", 40)},
      {"face beyond 16 bits", create_body(1, "Mage", 0x10011)},
      {"0xA1 pair", create_body(1, "Ma\xA1\xA1ge", 17)},
      {"reserved name", create_body(1, "com1", 17)},
      {"slot taken", create_body(0, "Mage", 17)},
      {"slot 4", create_body(4, "Mage", 17)},
      {"slot -1", create_body(-1, "Mage", 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(opcodes_of(send(opcode::CharacterCreate, id, c.body)), Opcodes{opcode::CharacterCreateFail});
  }
  // Compares the whole account, so a refusal that changed another slot or field would show too.
  EXPECT_EQ(stored("REFUSE"), account);

  // One 0xA1 byte alone is a name like any other.
  ASSERT_EQ(opcodes_of(send(opcode::CharacterCreate, id, create_body(2, "Ma\xA1ge", 36))),
            Opcodes{opcode::CharacterCreateOk});
  const Player created = stored("REFUSE").characters[2];
  EXPECT_EQ(created.base.name.raw(), "Ma\xA1ge");
  // Face 36 takes template 3, whose level is 40 and str 43.
  EXPECT_EQ(created.base.baseStatus, class_template(3).baseStatus);
}

TEST_F(CharacterTest, CreateBlankChecksTheNameAndRegistersIt) {
  const std::uint16_t id = log_in(account_named("BLANK"));
  // An index entry is a file under the name's first letter. Writing one by hand makes the name
  // taken without a second account that owns it.
  server_->write_file("char/T/Taken", "OTHER");
  struct Case {
    const char* what;
    Body body;
  };
  const Case refused[] = {
      {"space in the name", blank_body(1, "Ab c", 0)},
      {"dot in the name", blank_body(1, "Ab.c", 0)},
      {"name taken", blank_body(1, "Taken", 0)},
      {"class 4", blank_body(1, "Fresh", 4)},
      {"reserved name", blank_body(1, "Lpt1", 0)},
      {"slot taken", blank_body(0, "Fresh", 0)},
      {"slot 4", blank_body(4, "Fresh", 0)},
      {"empty name", blank_body(1, "", 0)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(opcodes_of(send(opcode::CharacterCreateBlank, id, c.body)), Opcodes{opcode::CharacterCreateFail});
  }
  // A refused request must not leave its name registered. "Fresh" was tried with a bad class, a
  // taken slot and a slot out of range, and still has to be free.
  EXPECT_FALSE(std::filesystem::exists(server_->work_dir() / "char/A/Ab c"));
  EXPECT_FALSE(std::filesystem::exists(server_->work_dir() / "char/F/Fresh"));

  ASSERT_EQ(opcodes_of(send(opcode::CharacterCreateBlank, id, blank_body(1, "Ab-9", 2))),
            Opcodes{opcode::CharacterCreateOk});
  // A blank character comes from no template: apart from the fields set here it is all zeroes.
  // Class 2 gives face 21, stored in the first and fourth values of the item.
  Player expected{};
  expected.base.name.set("Ab-9");
  expected.base.lastPosition = Position{2100, 2100};
  expected.base.skillbar1.fill(255);
  expected.base.equips[0] = Item{21, 0, 0, 21, 1, 0, 0};
  expected.skillbar2.fill(255);
  EXPECT_EQ(stored("BLANK").characters[1], expected);
  // The entry holds the owning account's name filled with zeroes to 16 bytes: 5 letters and 11
  // zeroes.
  const std::string entry = std::string("BLANK") + std::string(11, '\0');
  std::ifstream index(server_->work_dir() / "char/A/Ab-9", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(index), {}), entry);

  // The name is now taken, whoever asks.
  EXPECT_EQ(opcodes_of(send(opcode::CharacterCreateBlank, id, blank_body(2, "Ab-9", 0))),
            Opcodes{opcode::CharacterCreateFail});
}

TEST_F(CharacterTest, DeleteChecksMarkAndPassword) {
  const std::uint16_t id = log_in(account_named("DEL"));
  ASSERT_EQ(opcodes_of(send(opcode::CharacterCreateBlank, id, blank_body(1, "Doomed", 1))),
            Opcodes{opcode::CharacterCreateOk});
  // Taken after the creation, so the comparison below sees just what the refused deletions did.
  const Account before = stored("DEL");

  // The password is right here, so the mark alone causes the refusal.
  EXPECT_EQ(opcodes_of(send(opcode::CharacterDelete, id, delete_body(0, "pw"))), Opcodes{opcode::CharacterDeleteFail})
      << "creation mark 3";
  // A wrong password is answered with AccountInUse, not with CharacterDeleteFail, so the two
  // refusals can be told apart.
  EXPECT_EQ(opcodes_of(send(opcode::CharacterDelete, id, delete_body(3, "wrong"))), Opcodes{opcode::AccountInUse});
  EXPECT_EQ(opcodes_of(send(opcode::CharacterDelete, id, delete_body(4, "pw"))), Opcodes{opcode::CharacterDeleteFail});
  EXPECT_TRUE(send(opcode::CharacterDelete, id, delete_body(2, "pw")).empty()) << "empty slot";
  EXPECT_EQ(stored("DEL"), before);

  const auto deleted = send(opcode::CharacterDelete, id, delete_body(1, "pw"));
  ASSERT_EQ(opcodes_of(deleted), Opcodes{opcode::CharacterDeleteOk});
  EXPECT_EQ(deleted[0].size(), 920);
  EXPECT_EQ(stored("DEL").characters[1], Player{});
  // Deletion must also drop the index entry that the blank creation made; otherwise the name would
  // stay taken with no character behind it.
  EXPECT_FALSE(std::filesystem::exists(server_->work_dir() / "char/D/Doomed"));
}

TEST_F(CharacterTest, CharacterLoginSendsNoticesAndTheCharacter) {
  Account account = account_named("ENTER");
  account.blockPassword.set("1234");
  account.blockStatus = 3;
  const std::uint16_t id = log_in(account);

  const auto bad_slot = send(opcode::CharacterLogin, id, character_login_body(-1));
  // The first notice goes out before the slot is checked, so even a refused request gets it; the
  // second gives the reason and the slot.
  ASSERT_EQ(opcodes_of(bad_slot), (Opcodes{opcode::TextNotice, opcode::TextNotice}));
  EXPECT_EQ(bad_slot[0].body_text(), "Recebido pedido para entrar no jogo");
  EXPECT_EQ(bad_slot[1].body_text(), "Invalid charslot CharacterLogin -1");
  for (const ReceivedFrame& notice : bad_slot) {
    EXPECT_EQ(notice.keySelector, 2);
    EXPECT_TRUE(notice.checksumOk);
    EXPECT_EQ(notice.client_id(), id);
  }

  const auto empty_slot = send(opcode::CharacterLogin, id, character_login_body(2));
  ASSERT_EQ(opcodes_of(empty_slot), (Opcodes{opcode::TextNotice, opcode::TextNotice}));
  EXPECT_EQ(empty_slot[1].body_text(), "Invalid charname is empty CharacterLogin 2");

  const auto entered = send(opcode::CharacterLogin, id, character_login_body(3));
  ASSERT_EQ(opcodes_of(entered), (Opcodes{opcode::TextNotice, opcode::CharacterInfo, opcode::CharacterData,
                                          opcode::TextNotice, opcode::FriendPresence}));
  // The character starts at byte 12 and takes 1892 bytes, which puts the cash at 1904. The 16-byte
  // block password follows at 1908 and the block status at 1924.
  EXPECT_EQ(player_at(entered[1], 12), account.characters[3]);
  EXPECT_EQ(i32_at(entered[1].bytes, 1904), 0) << "no cash on a character login";
  EXPECT_EQ(text_at(entered[1].bytes, 1908, 16), "1234");
  EXPECT_EQ(i32_at(entered[1].bytes, 1924), 3);
  EXPECT_EQ(u16_at(entered[2].bytes, 1056), 3);
  EXPECT_EQ(entered[3].body_text(), "Enviado informações do personagem");
  EXPECT_EQ(text_at(entered[4].bytes, 12, 16), account.characters[3].base.name.text());
  EXPECT_EQ(i32_at(entered[4].bytes, 28), 1);
  EXPECT_EQ(i32_at(entered[4].bytes, 32), 1) << "server slot 0 + 1";

  // With access 1 the same login ends without the FriendPresence frame.
  Account staff = account_named("STAFF");
  staff.access = 1;
  const std::uint16_t staff_id = log_in(staff);
  EXPECT_EQ(opcodes_of(send(opcode::CharacterLogin, staff_id, character_login_body(0))),
            (Opcodes{opcode::TextNotice, opcode::CharacterInfo, opcode::CharacterData, opcode::TextNotice}));
}

TEST_F(CharacterTest, SubCharacterCreateChangesTheOnlineCopyOnly) {
  const Account account = account_named("SUB");
  const std::uint16_t id = log_in(account);
  struct Case {
    std::uint32_t slot, class_id, learn, face_group;
    std::uint16_t face;
    std::uint32_t expected_learn;
  };
  // Of learn the top byte is kept, with bit 0x40 set in it: 0x12345678 keeps 0x12, which becomes
  // 0x52. The first and third faces equal the tens of the face group plus 6 plus the class: 10 + 6
  // + 1 = 17 and 0 + 6 + 3 = 9. Slots 1 and 2 hold no character, yet their second form is still
  // written.
  const Case cases[] = {
      {1, 1, 0x12345678, 15, 17, 0x52000000},
      {2, 7, 0xFFFFFFFF, 45, 7, 0xFF000000},  // no template 7, face group past 39
      {3, 3, 0x00FFFFFF, 0, 9, 0x40000000},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(send(opcode::SubCharacterCreate, id, sub_body(c.class_id, c.learn, c.face_group, c.slot)).empty());
  }
  // Slot 4 is out of range and gets no answer either, so silence does not tell a request carried
  // out from one dropped.
  EXPECT_TRUE(send(opcode::SubCharacterCreate, id, sub_body(1, 0, 0, 4)).empty());
  EXPECT_EQ(stored("SUB"), account) << "nothing is saved";

  // The next save of the character in play writes the whole online copy.
  ASSERT_FALSE(send(opcode::CharacterLogin, id, character_login_body(0)).empty());
  // The body carries slot 0 as it was first stored, while the cases changed slots 1 to 3. The new
  // second forms can therefore reach the files only from the server's online copy.
  SaveBody save{};
  save.slot = 0;
  save.player = account.characters[0];
  save.accountName = account.username;
  send(opcode::CharacterSave, id, save_body(save));
  const Account saved = stored("SUB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    const SubCharacter& sub = saved.characters[c.slot].sub;
    EXPECT_EQ(sub.equips[0], (Item{c.face, 0, 0, static_cast<std::uint8_t>(c.face), 4, 0, 0}));
    EXPECT_EQ(sub.equips[1], Item{});
    EXPECT_EQ(sub.subStatus, 1);
    EXPECT_EQ(sub.learn, c.expected_learn);
    EXPECT_EQ(sub.experience, 0);
    EXPECT_EQ(sub.questInfo, 0u);
    EXPECT_EQ(sub.soul, 0);
    std::array<std::uint8_t, 20> empty_bar;
    empty_bar.fill(255);
    EXPECT_EQ(sub.skillbar, empty_bar);
    const Status& before = account.characters[c.slot].sub.status;
    // Classes 1 and 3 take the base status of their template. Class 7 has none, so the status from
    // before the request must survive.
    EXPECT_EQ(sub.status, c.class_id < 4 ? class_template(static_cast<int>(c.class_id)).baseStatus : before);
    // The rest of the second form is kept.
    EXPECT_EQ(sub.affects, account.characters[c.slot].sub.affects);
  }
  // Slot 1 now has a second form, but that alone must not make it count as a character.
  EXPECT_TRUE(saved.characters[1].empty()) << "an empty slot stays empty";
}

}  // namespace
}  // namespace quorv::testing

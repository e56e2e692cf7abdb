// The five import folders driven through whole rounds of the periodic duties
// in a scratch working directory: what each line does to the stored account, what becomes
// of the file, and what the game servers of online players are sent.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "wire/opcodes.h"
#include "support/blocked_paths.h"
#include "support/import_harness.h"
#include "support/sample_account.h"

namespace quorv::testing {
namespace {

using namespace std::chrono_literals;

// The time of day matters as much as the date, because a ban file carries only a date and the
// stored ban takes 10:20:30 from this value.
const std::time_t kMonday = local_time(2030, 1, 7, 10, 20, 30);

// Stored in capitals, while the import lines write "bob" or "Bob", so the tests that expect a
// change also prove that lookup ignores case. Equality checks against a fresh bob() rely on the
// sample being the same on each call.
Account bob() { return sample_account("BOB", 1); }

// The view points into the frame, so the frame must outlive it and must hold at least kHeaderSize
// bytes for the length subtraction to make sense.
std::string_view body_text(const Frame& frame) {
  return {reinterpret_cast<const char*>(frame.data()) + kHeaderSize, frame.size() - kHeaderSize};
}

// The whole rest of the frame is compared, so padding or a closing zero after the text would fail
// here.
void expect_notice(const Frame& frame, std::uint16_t client, std::string_view text) {
  EXPECT_EQ(frame_opcode(frame), opcode::TextNotice);
  EXPECT_EQ(frame[2], 2) << "notices travel under the fixed key selector";
  EXPECT_EQ(frame_client_id(frame), client);
  EXPECT_EQ(body_text(frame), text);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own harness, BOB
// stored and nobody online unless the test calls put_online.
class ImportFolders : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.world().store.save_account(bob())); }

  // "stays", "removed" or "err": where the file is after the passes so far.
  std::string where(const std::string& folder, const std::string& file) const {
    // The folder itself is looked at first, so a file in both places counts as "stays". "removed"
    // only means absent from both, and a file left in err by an earlier pass would still read as
    // "err". Tests that run several refusals therefore need a new file name for each.
    if (h.exists(folder + "/" + file)) return "stays";
    return h.exists(folder + "/err/" + file) ? "err" : "removed";
  }

  // Runs one round of all duties, not just the folder's own, so files still waiting from earlier
  // calls are tried again as well.
  std::string after_pass(const std::string& folder, const std::string& file, std::string_view line) {
    h.drop(folder + "/" + file, line);
    h.every_duty(kMonday);
    return where(folder, file);
  }

  // A missing account is reported with EXPECT, since ASSERT cannot be used in a function that
  // returns a value. The blank account returned then makes the caller's comparison fail too
  // instead of stopping the test.
  Account stored(std::string_view name) {
    const auto account = h.world().store.load_account(name);
    EXPECT_TRUE(account) << name;
    return account.value().value_or(Account{});
  }

  // Taking a slot's frames also empties it, so after a test has taken the frames it expected, this
  // proves that nothing more was sent to that slot or another.
  void expect_nothing_sent() {
    for (int slot = 0; slot < kServerSlots; ++slot) EXPECT_TRUE(h.take(slot).empty()) << "slot " << slot;
  }

  ImportHarness h;
};

TEST_F(ImportFolders, MalformedAndRefusedFilesStayOrGoToErr) {
  struct Case {
    std::string folder, what, line, expected;
  };
  // A line that cannot be parsed mostly leaves its file in place, while one that parses but cannot
  // be carried out mostly goes to err. The folders differ at the edges: an empty file is removed
  // for users and passwords but refused for the other three, and an unknown account keeps a
  // password file waiting. The two "bob -1" ban lines fix the order of checks: with a bad date the
  // file stays, so the date is parsed before the negative type is refused.
  const Case cases[] = {
      {"ImportUser", "empty file", "", "removed"},
      {"ImportUser", "one token", "joe\n", "stays"},
      {"ImportUser", "four tokens", "joe pw 7 x", "stays"},
      {"ImportUser", "blank first line", "\njoe pw", "stays"},
      {"ImportUser", "not UTF-8", "joe p\xff", "stays"},
      {"ImportUser", "reserved name", "com1 pw", "stays"},
      {"ImportUser", "name that has an account", "bob newpw 9", "err"},
      {"ImportPass", "empty file", "", "removed"},
      {"ImportPass", "one token", "bob", "stays"},
      {"ImportPass", "four tokens", "bob pw tok x", "stays"},
      {"ImportPass", "no such account", "ghost pw", "stays"},
      {"ImportBan", "empty file", "", "err"},
      {"ImportBan", "two tokens", "bob 1", "stays"},
      {"ImportBan", "type not a number", "bob x 1/2/2030", "stays"},
      {"ImportBan", "date with dashes", "bob 1 1-2-2030", "stays"},
      {"ImportBan", "two date parts", "bob 1 1/2", "stays"},
      {"ImportBan", "four date parts", "bob 1 1/2/2030/4", "stays"},
      {"ImportBan", "empty date part", "bob 1 1//2030", "stays"},
      {"ImportBan", "negative type", "bob -1 1/2/2030", "err"},
      {"ImportBan", "negative type, bad date", "bob -1 1-2-2030", "stays"},
      {"ImportBan", "no such account", "ghost 1 1/2/2030", "err"},
      {"ImportItem", "empty file", "", "err"},
      {"ImportItem", "seven tokens", "bob 412 0 0 0 0 0", "stays"},
      {"ImportItem", "itemId not a number", "bob x 0 0 0 0 0 0", "stays"},
      {"ImportItem", "itemId above 16 bits", "bob 65536 0 0 0 0 0 0", "stays"},
      {"ImportItem", "itemId negative", "bob -1 0 0 0 0 0 0", "stays"},
      {"ImportItem", "itemId 0", "bob 0 1 1 1 1 1 1", "err"},
      {"ImportItem", "no such account", "ghost 412 0 0 0 0 0 0", "err"},
      {"ImportCash", "empty file", "", "err"},
      {"ImportCash", "one token", "bob", "stays"},
      {"ImportCash", "amount not a number", "bob 5x", "stays"},
      {"ImportCash", "amount beyond 32 bits", "bob 2147483648", "stays"},
      {"ImportCash", "negative amount", "bob -5", "err"},
      {"ImportCash", "no such account", "ghost 5", "err"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives case1.txt, case2.txt and so on, so a file that stayed or went to err
    // cannot be mistaken for a later case's.
    EXPECT_EQ(after_pass(c.folder, "case" + std::to_string(++n) + ".txt", c.line), c.expected)
        << c.folder << ": " << c.what;
  }
  // A folder under an import name cannot be read, so it is left alone.
  std::filesystem::create_directories(h.dir().path() / "ImportBan/folder.txt");
  h.every_duty(kMonday);
  EXPECT_TRUE(h.exists("ImportBan/folder.txt"));

  // Checked once after the last case, which also covers the repeated tries of the files that
  // stayed through the later passes.
  EXPECT_EQ(stored("BOB"), bob()) << "a refused file changed the account";
  EXPECT_FALSE(h.world().store.load_account("JOE"));
  EXPECT_FALSE(h.world().store.load_account("GHOST"));
  expect_nothing_sent();
}

TEST_F(ImportFolders, ImportUserCreatesTheAccount) {
  struct Case {
    std::string line, name, password;
    std::uint32_t access;
  };
  // Only the first line of a file counts: had "ann other 1" been applied, the next case would meet
  // an existing ANN and end in err. An access value that is no number becomes 0, "+9" reads as 9,
  // and a tab or a CRLF ending does not end up in the password.
  const Case cases[] = {
      // A login compares 12 typed bytes: a longer password is kept to those.
      {"joe Secret_Pass14 7\nann other 1", "JOE", "Secret_Pass1", 7},
      {"ann pw abc", "ANN", "pw", 0},
      {"Zed\tpw2\r\n", "ZED", "pw2", 0},
      {"kim pw +9", "KIM", "pw", 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(after_pass("ImportUser", "new.txt", c.line), "removed") << c.line;
    // Starting from the empty account and comparing whole accounts also proves that no field
    // besides these three is filled in.
    Account expected = empty_account();
    expected.username.set(c.name);
    expected.password.set(c.password);
    expected.access = c.access;
    EXPECT_EQ(stored(c.name), expected) << c.line;
  }
}

TEST_F(ImportFolders, ImportPassSetsTwelveBytesAndTheTokenWhenGiven) {
  // The password is cut from 15 characters to 12, "newpassword1", and the token from 8 to 6,
  // "TOKEN1".
  EXPECT_EQ(after_pass("ImportPass", "p.txt", "bob newpassword1234 TOKEN123"), "removed");
  Account expected = bob();
  expected.password.set("newpassword1");
  expected.token.set("TOKEN1");
  EXPECT_EQ(stored("BOB"), expected);

  EXPECT_EQ(after_pass("ImportPass", "p.txt", "Bob other"), "removed");
  expected.password.set("other");
  EXPECT_EQ(stored("BOB"), expected) << "a two-token line keeps the token";
}

TEST_F(ImportFolders, OfflineBanItemAndCashChangeTheStoredAccount) {
  Account before = bob();
  // The loop fills places 0 to 2, and the item is expected in place 4, so place 3 comes occupied
  // from the sample account.
  for (std::size_t place = 0; place < 3; ++place) before.storageItems[place] = Item{100, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(h.world().store.save_account(before));  // places 0 to 3 taken

  // Three folders change the same stored account in one round, so each must build on the result of
  // the one before; a stale copy would lose a change. The trailing words show that extra tokens
  // are ignored in these folders.
  h.drop("ImportBan/b.txt", "bob 3 1/2/2030 for cheating");
  h.drop("ImportItem/i.txt", "bob 412 300 abc -1 2 3 4 extra");
  h.drop("ImportCash/c.txt", "bob 250 extra");
  h.every_duty(kMonday);

  Account expected = before;
  expected.banType = 3;
  expected.banDate = DateTime{1, 2, 2030, 10, 20, 30};  // the time of day of the pass
  // Only the itemId is held to its range. The six values after it are cut to a byte: 300 becomes
  // 300 - 256 = 44, -1 becomes 255, and "abc" becomes 0.
  expected.storageItems[4] = Item{412, 44, 0, 255, 2, 3, 4};
  expected.cash += 250;
  EXPECT_EQ(stored("BOB"), expected);
  EXPECT_EQ(where("ImportBan", "b.txt"), "removed");
  EXPECT_EQ(where("ImportItem", "i.txt"), "removed");
  EXPECT_EQ(where("ImportCash", "c.txt"), "removed");
  expect_nothing_sent();
}

TEST_F(ImportFolders, CashThatWouldPassTheCeilingIsRefused) {
  struct Case {
    std::uint32_t cash;
    std::string line, expected;
    std::uint32_t after;
  };
  // The stored cash is unsigned 32-bit with a ceiling of 4294967295, while the amount in the line
  // is signed. 4294967290 + 5 lands exactly on the ceiling and is taken; adding 6 would wrap to 0
  // and is refused with the balance untouched. Adding 0 at the ceiling is still accepted.
  const Case cases[] = {
      {4294967290u, "bob 5", "removed", 4294967295u},
      {4294967290u, "bob 6", "err", 4294967290u},
      {4294967295u, "bob 0", "removed", 4294967295u},
      {0, "bob 2147483647", "removed", 2147483647u},
  };
  int n = 0;
  for (const Case& c : cases) {
    Account account = bob();
    account.cash = c.cash;
    ASSERT_TRUE(h.world().store.save_account(account));
    const std::string file = "c" + std::to_string(++n) + ".txt";
    EXPECT_EQ(after_pass("ImportCash", file, c.line), c.expected) << c.cash << " + " << c.line;
    EXPECT_EQ(stored("BOB").cash, c.after) << c.cash << " + " << c.line;
  }
}

TEST_F(ImportFolders, ItemForAFullStorageGoesToErr) {
  Account full = bob();
  // With no free place left the item must be refused, not put over an existing one; the
  // whole-account comparison below would show an overwrite.
  for (Item& place : full.storageItems) place = Item{7, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(h.world().store.save_account(full));
  EXPECT_EQ(after_pass("ImportItem", "i.txt", "bob 412 0 0 0 0 0 0"), "err");
  EXPECT_EQ(stored("BOB"), full);
}

// Each block of 1000 entries is one server slot; entry 0 is a player too.
TEST_F(ImportFolders, OnlinePlayersAreToldOnTheirSlotUnderTheirClientId) {
  struct Case {
    int index, slot;
    std::uint16_t client;
  };
  // The slot is index / 1000 and the client id is index % 1000, so entry 2005 is client 5 on slot
  // 2. The values include both ends of a block and of the table.
  for (const Case& c : {Case{0, 0, 0}, Case{999, 0, 999}, Case{1005, 1, 5}, Case{2005, 2, 5}, Case{9999, 9, 999}}) {
    SCOPED_TRACE("entry " + std::to_string(c.index));
    // Puts the account back to its first state, since the previous round stored a ban on it.
    ASSERT_TRUE(h.world().store.save_account(bob()));
    // Character 1 is selected here. With -1, no character, the item file would wait instead of
    // being delivered.
    h.put_online(c.index, bob(), 1);
    h.drop("ImportPass/p.txt", "bob newpw");
    h.drop("ImportBan/b.txt", "bob 2 3/4/2031");
    h.drop("ImportItem/i.txt", "bob 412 1 2 3 4 5 6");
    h.drop("ImportCash/c.txt", "bob 250");
    h.every_duty(kMonday);

    const std::vector<Frame> frames = h.take(c.slot);
    // One frame for the password, one for the ban and two each for the item and the cash, in that
    // folder order. The assertion also guards the indexing below.
    ASSERT_EQ(frames.size(), 6u);
    expect_notice(frames[0], c.client, "A conta estava online. Nao e possivel trocar a senha.");

    EXPECT_EQ(frame_opcode(frames[1]), opcode::BanNotice);
    EXPECT_EQ(frame_client_id(frames[1]), c.client);
    EXPECT_EQ(text_at(frames[1], 12, 16), "BOB");
    EXPECT_EQ(i32_at(frames[1], 28), 2);
    const std::int32_t date[] = {3, 4, 2031, 10, 20, 30};
    // The six date fields are 32-bit each, so they lie at offsets 32, 36, 40, 44, 48 and 52, in
    // the order of DateTime.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(i32_at(frames[1], 32 + 4 * i), date[i]) << "date field " << i;

    EXPECT_EQ(frame_opcode(frames[2]), opcode::ItemDelivery);
    EXPECT_EQ(frame_client_id(frames[2]), c.client);
    EXPECT_EQ(i32_at(frames[2], 12), 0);
    EXPECT_EQ(text_at(frames[2], 16, 16), "BOB");
    EXPECT_EQ(u16_at(frames[2], 32), 412);
    // Reading from offset 34 to the end checks the six item bytes and also that the frame stops
    // after them, at 40 bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(frames[2].begin() + 34, frames[2].end()),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    expect_notice(frames[3], c.client, "Recebido o item atraves da Quorv 412");

    EXPECT_EQ(frame_opcode(frames[4]), opcode::CashDelivery);
    EXPECT_EQ(frame_client_id(frames[4]), c.client);
    EXPECT_EQ(i32_at(frames[4], 12), 0);
    EXPECT_EQ(text_at(frames[4], 16, 16), "BOB");
    EXPECT_EQ(i32_at(frames[4], 32), 250);
    expect_notice(frames[5], c.client, "Enviado pela Quorv 250");
    expect_nothing_sent();

    // Delivered live: the stored account keeps its storage and cash; the
    // ban is stored as well as told.
    Account expected = bob();
    expected.banType = 2;
    expected.banDate = DateTime{3, 4, 2031, 10, 20, 30};
    EXPECT_EQ(stored("BOB"), expected);
    EXPECT_EQ(where("ImportPass", "p.txt"), "stays");
    EXPECT_EQ(where("ImportBan", "b.txt"), "removed");
    EXPECT_EQ(where("ImportItem", "i.txt"), "removed");
    EXPECT_EQ(where("ImportCash", "c.txt"), "removed");

    // Without this BOB would be online under two indexes in the next round. Of the four files only
    // the password's is still there to be removed.
    h.world().online.clear(c.index);
    std::filesystem::remove(h.dir().path() / "ImportPass/p.txt");
  }
}

// The player is told once per file, not on every pass while it waits; a
// file written anew is a new file and tells him again.
TEST_F(ImportFolders, PasswordOfAnOnlineAccountWaitsForTheLogout) {
  h.put_online(2005, bob(), -1);
  h.drop("ImportPass/p.txt", "bob newpw");
  // Pass 1 tells the player, pass 2 finds the same file and stays silent, and pass 3 tells him
  // again because the file's time has changed.
  for (int pass = 1; pass <= 3; ++pass) {
    if (pass == 3) {
      // Moving the write time five seconds ahead makes the file look rewritten although its text
      // is the same, without depending on how finely the file system keeps time.
      std::filesystem::last_write_time(h.dir().path() / "ImportPass/p.txt",
                                       std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    }
    h.after(1s, kMonday);
    const std::vector<Frame> frames = h.take(2);
    const std::size_t told = pass == 2 ? 0 : 1;
    ASSERT_EQ(frames.size(), told) << "pass " << pass;
    if (told == 1) expect_notice(frames[0], 5, "A conta estava online. Nao e possivel trocar a senha.");
    EXPECT_EQ(where("ImportPass", "p.txt"), "stays");
  }
  EXPECT_EQ(stored("BOB"), bob());

  // No new file is dropped after the logout: the one that waited is applied on the next pass,
  // although its player had already been told of it.
  h.world().online.clear(2005);
  h.after(1s, kMonday);
  EXPECT_EQ(where("ImportPass", "p.txt"), "removed");
  EXPECT_EQ(stored("BOB").password.raw(), "newpw");
  expect_nothing_sent();
}

// Written to the file while the online copy stays as it was, the item would
// vanish at the next save of that copy.
TEST_F(ImportFolders, ItemForAnAccountWithoutCharacterWaitsUntilHePlaysOrLeaves) {
  // The -1 stands for an online account with no character selected, the state in which the item
  // can be neither delivered live nor stored.
  h.put_online(7, bob(), -1);
  const auto choose = [&](std::int32_t selected) {
    h.world().online.edit(7, [&](EntryFields entry) { entry.selectedCharacter = selected; });
  };
  h.drop("ImportItem/i.txt", "bob 412 0 0 0 0 0 0");
  h.every_duty(kMonday);
  EXPECT_EQ(where("ImportItem", "i.txt"), "stays");
  expect_nothing_sent();
  EXPECT_EQ(stored("BOB"), bob());

  choose(3);
  h.every_duty(kMonday);
  EXPECT_EQ(where("ImportItem", "i.txt"), "removed");
  const std::vector<Frame> frames = h.take(0);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frame_opcode(frames[0]), opcode::ItemDelivery);
  EXPECT_EQ(frame_client_id(frames[0]), 7);

  // The second item first waits through a pass with no character selected, then the entry is
  // cleared. That tests the other way out of the wait, into the stored account.
  choose(-1);
  h.drop("ImportItem/j.txt", "bob 413 0 0 0 0 0 0");
  h.every_duty(kMonday);
  h.world().online.clear(7);
  h.every_duty(kMonday);
  EXPECT_EQ(where("ImportItem", "j.txt"), "removed");
  // Place 0 is still free at this point, which shows that item 412 was only delivered live and
  // never stored as well.
  EXPECT_EQ(stored("BOB").storageItems[0], (Item{413, 0, 0, 0, 0, 0, 0}));
  expect_nothing_sent();
}

TEST_F(ImportFolders, OnlyLowerCaseTxtFilesAreTaken) {
  for (const char* name : {"joe.TXT", ".txt", "joe.txt.bak", "joe", "joetxt"})
    h.drop(std::string("ImportUser/") + name, "joe pw");
  h.every_duty(kMonday);
  for (const char* name : {"joe.TXT", ".txt", "joe.txt.bak", "joe", "joetxt"}) {
    EXPECT_TRUE(h.exists(std::string("ImportUser/") + name)) << name;
  }
  EXPECT_FALSE(h.world().store.load_account("JOE"));

  // The same line under an accepted name creates the account, so the files above were passed over
  // for their names and not for their text.
  EXPECT_EQ(after_pass("ImportUser", "joe.txt", "joe pw"), "removed");
  EXPECT_TRUE(h.world().store.load_account("JOE"));
}

TEST_F(ImportFolders, MoveToErrReplacesAFileOfTheSameName) {
  h.drop("ImportCash/err/c.txt", "old");
  EXPECT_EQ(after_pass("ImportCash", "c.txt", "bob -5"), "err");
  EXPECT_EQ(h.dir().read("ImportCash/err/c.txt"), "bob -5");
}

// Each duty first runs one period after the start, whatever the others do.
TEST_F(ImportFolders, FoldersAndFilesDueAfterEachWait) {
  struct Case {
    std::chrono::seconds elapsed;
    bool items, cash, guildsAndConfig, statusPage;
  };
  // The rows sit on and just before the limits: cash is due after 2 seconds, items and the two
  // shared files after 10, the status page after 30.
  const Case cases[] = {
      {1s, false, false, false, false}, {2s, false, true, false, false}, {9s, false, true, false, false},
      {10s, true, true, true, false},   {29s, true, true, true, false},  {30s, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("after " + std::to_string(c.elapsed.count()) + " s");
    // Output of an earlier case would otherwise count as written in this one, so it is deleted
    // before the duties are restarted.
    for (const char* file : {"guilds.txt", "Config.txt"}) std::filesystem::remove(h.dir().path() / file);
    std::filesystem::remove_all(h.dir().path() / "www");
    h.drop("ImportItem/i.txt", "bob 412 0 0 0 0 0 0");
    h.drop("ImportCash/c.txt", "bob 1");
    h.drop("ImportUser/u.txt", "");
    h.restart_duties();
    // The time passes in one jump, and a duty runs once however many periods fit in it: after 30
    // seconds the ten-second ImportItem still counts one run, not three.
    h.after(c.elapsed, kMonday);
    EXPECT_EQ(h.exists("ImportItem/i.txt"), !c.items);
    EXPECT_EQ(h.exists("ImportCash/c.txt"), !c.cash);
    EXPECT_FALSE(h.exists("ImportUser/u.txt")) << "user files are taken every second";
    EXPECT_EQ(h.exists("guilds.txt"), c.guildsAndConfig);
    EXPECT_EQ(h.exists("Config.txt"), c.guildsAndConfig);
    EXPECT_EQ(h.exists("www/yarb/servers/serv00.htm"), c.statusPage);
    EXPECT_EQ(h.duty("ImportItem").runs, c.items ? 1u : 0u);
    EXPECT_EQ(h.duty("página de estado").runs, c.statusPage ? 1u : 0u);
    EXPECT_EQ(h.duty("ImportUser").runs, 1u);
  }
}

// A file rewritten with the same text every ten seconds costs a disk flush
// each time and shows up as changed to every backup and watch tool.
TEST_F(ImportFolders, SharedFilesAreRewrittenOnlyWhenTheirTextChanges) {
  // An unchanged inode number shows that the file was not replaced by a new one. A missing file
  // gives 0, which the assertions below rule out before the numbers are compared.
  const auto inode = [&](const char* file) {
    struct stat info {};
    return ::stat((h.dir().path() / file).c_str(), &info) == 0 ? info.st_ino : 0;
  };
  h.after(10s, kMonday);
  const auto guilds = inode("guilds.txt");
  const auto config = inode("Config.txt");
  ASSERT_NE(guilds, 0u);
  ASSERT_NE(config, 0u);

  h.after(10s, kMonday);
  EXPECT_EQ(inode("guilds.txt"), guilds);
  EXPECT_EQ(inode("Config.txt"), config);

  // Only Config.txt carries this value, so guilds.txt must keep its inode while the other file
  // gets the new text.
  h.world().sapphire = 77;
  h.after(10s, kMonday);
  EXPECT_EQ(inode("guilds.txt"), guilds);
  EXPECT_NE(h.dir().read("Config.txt").find("Sapphire 77\r\n"), std::string::npos) << h.dir().read("Config.txt");

  // An operator's edit is put back, as before.
  h.drop("Config.txt", "Sapphire 5\r\n");
  // Nothing in the world has changed since the last write, so the edit is only noticed if the new
  // text is compared with what is on disk.
  h.after(10s, kMonday);
  EXPECT_NE(h.dir().read("Config.txt").find("Sapphire 77\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quorv::testing

namespace quorv::testing {
namespace {

// A file the server has applied but cannot take out of its folder is never
// applied again: its record stays in the journal (and in status) until the
// file is gone and that is on disk, and the next rounds only try to remove
// it.
TEST_F(ImportFolders, AFileThatCannotLeaveIsAppliedOnceAndLeavesWhenItCan) {
  struct Case {
    std::string line;
    std::int64_t credited;
    std::string fate;
  };
  // An applied file is deleted and a refused one moved to err, so the two cases cover both ways
  // out of the folder.
  for (const Case& c : {Case{"bob 5", 5, "removed"}, Case{"ghost 5", 0, "err"}}) {
    SCOPED_TRACE(c.line);
    const auto disk = std::make_shared<BlockedPaths>("ImportCash/once.txt");
    h.world().store.use_file_system(disk);
    // Read back afresh, because the second case starts with the 5 credited by the first.
    Account expected = stored("BOB");
    h.drop("ImportCash/once.txt", c.line);
    // Five rounds meet the same file; applying it each time would credit 25 instead of 5.
    for (int round = 0; round < 5; ++round) h.every_duty(kMonday);

    expected.cash += static_cast<std::uint32_t>(c.credited);
    EXPECT_EQ(stored("BOB"), expected) << "applied once, not once a round";
    EXPECT_EQ(where("ImportCash", "once.txt"), "stays");
    const WriterStatus held = h.world().durability.writer_status();
    ASSERT_EQ(held.stuck.size(), 1u);
    EXPECT_NE(held.stuck[0].find("ImportCash/once.txt"), std::string::npos) << held.stuck[0];

    // The test kept its own pointer to the file system it handed to the store, so it can lift the
    // block while the store is using it.
    disk->blocked = false;
    h.every_duty(kMonday);
    EXPECT_EQ(where("ImportCash", "once.txt"), c.fate);
    // The record may go only after the file's departure is on disk, so the empty list and the zero
    // count are checked after this wait.
    ASSERT_TRUE(h.world().durability.write_all_to_files(10s));
    EXPECT_TRUE(h.world().durability.writer_status().stuck.empty());
    EXPECT_EQ(h.world().durability.writer_status().owed, 0u);
    EXPECT_EQ(stored("BOB"), expected);
  }
}

// A game server hears of a credit only once the credit and the record that
// its file was applied are durable: a crash in between must not leave a
// player told of cash that the next start credits again.
TEST_F(ImportFolders, ADeliveryToAnotherServerWaitsForWhatItTellsOf) {
  h.put_online(1005, bob(), 1);
  h.drop("ImportCash/c.txt", "bob 250");
  h.every_duty(kMonday);
  const RequestHarness::Waiting waiting = h.take_waiting(1);
  ASSERT_FALSE(waiting.frames.empty());
  EXPECT_EQ(frame_opcode(waiting.frames[0]), opcode::CashDelivery);
  // The store's last change number is read under the world's lock, taken only after the round is
  // over and its frames have been collected.
  MutexLock held(h.world().lock);
  // An earlier number would release the frame once the credit was durable but before the import
  // record was.
  EXPECT_EQ(waiting.needs, h.world().store.last_handed_over()) << "the round's last change, its import record";
}

// The same name used again after its first file left is a new file.
TEST_F(ImportFolders, AFileDroppedAgainUnderTheSameNameIsApplied) {
  const Account before = stored("BOB");
  for (int time = 0; time < 3; ++time) {
    // A record left from the first file must not match the next one, although name and text are
    // identical, or the second credit would be skipped. Three passes of 7 give the 21 expected
    // below.
    EXPECT_EQ(after_pass("ImportCash", "again.txt", "bob 7"), "removed");
  }
  Account expected = before;
  expected.cash += 21;
  EXPECT_EQ(stored("BOB"), expected);
  ASSERT_TRUE(h.world().durability.write_all_to_files(10s));
  EXPECT_EQ(h.world().durability.writer_status().owed, 0u);
}

}  // namespace
}  // namespace quorv::testing

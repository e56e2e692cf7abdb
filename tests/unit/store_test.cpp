/*
 * Runs the account store over a scratch folder: tests lay down or damage files by hand, call the
 * store, then compare what it loads and the raw bytes it leaves. A save is accepted first and
 * reaches its files later, so the disk is looked at only after write_all_to_files, or on purpose
 * before it where a change is meant to stay owed. The fixture shares one folder and one store
 * among the steps of a test. Where a restart, a step count or a failing file system is needed,
 * another AccountStore is built over the same folder. The tests at the end use folders of their
 * own to tell absent, found and failed loads apart.
 */
#include "store/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "xml/account_xml.h"
#include "xml/seal_xml.h"
#include "base/console.h"
#include "records/layout.h"
#include "support/faulty_file_system.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

using testing::internal::CaptureStderr;

// Console lines are written by a thread of their own.
std::string captured_stderr() {
  // The flush has to come before the capture ends, or a line still waiting for the console thread
  // would be missing from the returned text.
  console_flush();
  // This also ends the capture, so every call needs a CaptureStderr of its own before it.
  return testing::internal::GetCapturedStderr();
}

// Building from iterators keeps embedded zero bytes, so a record image can be compared with a
// whole file's content.
std::string bytes_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Paths below an account's folder. Slots 0 to 3 are spelled out, so a change of kCharacterSlots
// has to be carried over here.
const std::vector<std::string> kBinaryFiles = {"Account.bin", "Chars/0.bin", "Chars/1.bin", "Chars/2.bin",
                                               "Chars/3.bin"};

// Looking at the disk through on_disk, stored_files or exists first forces owed changes out and
// reports a failure if they cannot land. Tests that hold changes back or block a file must
// therefore read through dir_ or std::filesystem instead.
class StoreTest : public testing::Test {
 protected:
  // Lays down the binary form of an account by hand, as another writer would.
  void write_binary(const std::string& folder, const Account& account) {
    dir_.write(folder + "/Account.bin", bytes_of(encode_account(account)));
    for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
      dir_.write(folder + "/Chars/" + std::to_string(slot) + ".bin", bytes_of(encode_player(account.characters[slot])));
    }
  }
  // The scratch folder once every change handed over is in its file.
  const ScratchDir& on_disk() {
    // ASSERT works only in functions returning void, so a failed write is recorded here and the
    // caller still gets the folder to read.
    EXPECT_TRUE(store_.write_all_to_files());
    return dir_;
  }
  // Every file but the journal, once everything is in its file.
  std::vector<std::string> stored_files() {
    // The journal lies in the same folder as the data, so it is dropped to leave a list that can
    // be counted. Tests comparing with a literal list also rely on the order files() gives.
    std::vector<std::string> files = on_disk().files();
    std::erase(files, "journal.bin");
    return files;
  }
  bool exists(const std::string& relative) { return std::filesystem::exists(on_disk().path() / relative); }

  // Must stay declared before store_, which is built from its path; destruction runs the other way
  // round, so the store ends while the folder object still exists.
  ScratchDir dir_;
  AccountStore store_{dir_.path()};
};

TEST(StoreNames, FolderLettersReservedAndUsableNames) {
  // Only an ASCII letter gives a folder of its own, raised to upper case: "zed" goes to Z. A
  // digit, an underscore, the first byte of a multi-byte letter and the empty name all go to etc.
  const std::vector<std::pair<std::string, std::string>> letters = {{"9lives", "etc"}, {"ágata", "etc"}, {"zed", "Z"},
                                                                    {"Alice", "A"},    {"_x", "etc"},    {"", "etc"}};
  for (const auto& [name, letter] : letters) EXPECT_EQ(folder_letter(name), letter) << name;

  // Reserved is COM or LPT in any letter case followed by exactly one digit, 0 included. A second
  // digit, a space or no digit at all makes the name an ordinary one.
  for (const char* name : {"com7", "LPT3", "Lpt0", "COM9", "cOm1"}) EXPECT_TRUE(is_reserved_name(name)) << name;
  for (const char* name : {"COM10", "CON", "LPT", "COMX", "LPT 1", "NUL"}) EXPECT_FALSE(is_reserved_name(name)) << name;

  // The explicit length 5 keeps the zero byte and the x after it; without it the string would end
  // at "bob", which is a usable name.
  const std::vector<std::string> refused = {"", "com7", "../x", "a/b", "/", ".", "..", std::string("bob\0x", 5)};
  for (const std::string& name : refused) EXPECT_FALSE(is_usable_name(name)) << name;
  for (const char* name : {"COM10", "...", ".x", "ágata", "bob"}) EXPECT_TRUE(is_usable_name(name)) << name;
}

// Refused names must not reach the disk at all: "../x" would land beside the
// letter folders, "com7" is a device on other systems.
TEST_F(StoreTest, RefusedNamesTouchNothing) {
  // Readable accounts wait exactly where the refused names would lead, so a load that slipped
  // through would succeed. "../x" starts with a dot and would go under etc, and account/etc/../x
  // is account/x.
  dir_.write("account/x/Account.bin", bytes_of(encode_account(sample_account("../x", 1))));
  dir_.write("account/C/com7/Account.bin", bytes_of(encode_account(sample_account("com7", 1))));
  const std::vector<std::string> before = stored_files();

  // This store's file system counts its steps from the constructor on, so the zero expected below
  // also means that opening a store does not touch the disk.
  auto fs = FaultyFileSystem::passing();
  AccountStore store(dir_.path(), fs);
  for (const std::string name : {"com7", "LPT3", "../x", "", "."}) {
    EXPECT_FALSE(store.load_account(name)) << name;
    EXPECT_FALSE(store.save_account(sample_account(name, 2))) << name;
    // A refused name is tried on both sides: as the owner of a good character name, then as the
    // character name of a good owner.
    EXPECT_FALSE(store.register_character_name(name, "Hero")) << name;
    EXPECT_FALSE(store.register_character_name("bob", name)) << name;
    // This call and the export give no result to check; only the step count and the file list can
    // show that they did nothing.
    store.unregister_character_name(name, "bob");
    store.export_account(sample_account(name, 2), 1);
  }
  EXPECT_EQ(fs->steps(), 0);
  EXPECT_EQ(stored_files(), before);
}

TEST_F(StoreTest, SaveFilesUnderTheFolderLetterAndLoadsBack) {
  for (const std::string name : {"9lives", "ágata", "zed", "COM10"}) {
    const Account account = sample_account(name, 3);
    ASSERT_TRUE(store_.save_account(account)) << name;
    const std::string folder = "account/" + folder_letter(name) + "/" + name;
    EXPECT_EQ(on_disk().read(folder + "/Account.bin"), bytes_of(encode_account(account)));
    // Each character is stored twice, within the Account.bin image and in a file for its slot, so
    // both copies are checked against the same account.
    for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
      EXPECT_EQ(on_disk().read(folder + "/Chars/" + std::to_string(slot) + ".bin"),
                bytes_of(encode_player(account.characters[slot])));
    }
    EXPECT_EQ(store_.load_account(name).value(), account) << name;
  }
  // Nothing but the five files per account: no temporaries, no marker, no XML.
  EXPECT_EQ(stored_files().size(), 4 * kBinaryFiles.size());
  EXPECT_TRUE(exists("account/etc/9lives/Chars/3.bin"));
  EXPECT_TRUE(exists("account/C/COM10/Account.bin"));
  EXPECT_FALSE(store_.load_account("ZED"));  // no case folding beyond the letter
}

// Account files hold player passwords: whatever the umask, nobody but the
// server's user may read them or list the folders that hold them.
TEST_F(StoreTest, AccountFilesAndFoldersAreTheServersOwn) {
  // With a umask of 0 nothing is masked off, so the modes seen are the ones the store asked for.
  // The umask belongs to the whole process and counts when a file is created, so the files must be
  // written out before it is put back.
  const mode_t previous = ::umask(0);
  const bool saved = store_.save_account(sample_account("PRIV", 1)) && store_.write_all_to_files();
  ::umask(previous);
  // Checked only after the umask is restored, since a failed ASSERT leaves the test at once and
  // would let later tests run with 0.
  ASSERT_TRUE(saved);
  const auto mode_of = [&](const std::string& relative) {
    return std::filesystem::status(dir_.path() / relative).permissions();
  };
  using std::filesystem::perms;
  // Each level is checked by itself, because one folder created with default permissions would
  // show up here as open to everyone.
  for (const std::string folder : {"account", "account/P", "account/P/PRIV", "account/P/PRIV/Chars"}) {
    EXPECT_EQ(mode_of(folder), perms::owner_all) << folder;
  }
  for (const std::string& file : kBinaryFiles) {
    EXPECT_EQ(mode_of("account/P/PRIV/" + file), perms::owner_read | perms::owner_write) << file;
  }
}

TEST_F(StoreTest, AccountBinOfAnySizeIsCutOrPadded) {
  const Account account = sample_account("bob", 1);
  const std::string image = bytes_of(encode_account(account));

  // Only the first 100 bytes exist. The load fills up the rest instead of failing, and with no
  // Chars files present the slots come from that padded image too.
  dir_.write("account/B/bob/Account.bin", image.substr(0, 100));
  EXPECT_EQ(store_.load_account("bob").value(), account_head(account));

  // The image is 9364 bytes long, so 636 bytes of 0xFF follow it; none of them may reach the
  // account.
  dir_.write("account/B/bob/Account.bin", image + std::string(10000 - image.size(), '\xFF'));
  EXPECT_EQ(store_.load_account("bob").value(), account);

  // An empty file still counts as an account: it is padded from the first byte and loads as a
  // default one, neither absent nor failed.
  dir_.write("account/B/bob/Account.bin", "");
  EXPECT_EQ(store_.load_account("bob").value(), Account{});
}

// A sparse file far larger than memory costs no disk; it must read as
// unreadable, not exhaust memory and end the server.
TEST_F(StoreTest, AccountBinTooLargeToHoldIsUnreadable) {
  dir_.write("account/B/bob/Account.bin", "");
  std::error_code ec;
  // Resizing moves the end of the file without writing data. The error_code form keeps a file
  // system that refuses such a size from throwing, so the test can skip itself.
  std::filesystem::resize_file(dir_.path() / "account/B/bob/Account.bin", std::uintmax_t{1} << 40, ec);
  if (ec) GTEST_SKIP() << "no sparse file of 1 TiB here: " << ec.message();
  EXPECT_TRUE(store_.load_account("bob").failed());
}

TEST_F(StoreTest, CharsFilesReplaceTheirSlotWhenReadable) {
  const Account account = sample_account("bob", 1);
  dir_.write("account/B/bob/Account.bin", bytes_of(encode_account(account)));
  // A character taken from slot 2 is filed as 0.bin, so the test shows that the file's name
  // decides the slot.
  const Player other = sample_account("x", 7).characters[2];
  dir_.write("account/B/bob/Chars/0.bin", bytes_of(encode_player(other)));

  Account expected = account;
  expected.characters[0] = other;
  EXPECT_EQ(store_.load_account("bob").value(), expected);  // slot 2 from Account.bin

  dir_.write("account/B/bob/Chars/2.bin", bytes_of(encode_player(other)).substr(0, 16));
  // The 16 bytes that are left cover just the name, so every other field is expected at its
  // default. The slot is not taken from Account.bin, although that holds a complete character for
  // it.
  expected.characters[2] = Player{};
  expected.characters[2].base.name = other.base.name;
  EXPECT_EQ(store_.load_account("bob").value(), expected);  // a short file is padded

  // A folder under the file's name makes the read itself fail. Unlike the short file above, this
  // leaves the character from Account.bin in place.
  std::filesystem::create_directories(dir_.path() / "account/B/bob/Chars/3.bin");
  EXPECT_EQ(store_.load_account("bob").value(), expected);  // an unreadable one is skipped
}

TEST_F(StoreTest, XmlFormIsReadWhenNoBinaryFormAndKeptAfterTheNextSave) {
  const Account old_account = sample_account("bob", 1);
  const std::string xml = write_account_xml(old_account);
  dir_.write("account/B/bob.xml", xml);
  EXPECT_EQ(store_.load_account("bob").value(), old_account);

  // The seeds 1 and 2 give different accounts, so the last load shows which form was read: both
  // exist by then, and the binary one wins.
  const Account new_account = sample_account("bob", 2);
  ASSERT_TRUE(store_.save_account(new_account));
  for (const std::string& file : kBinaryFiles) EXPECT_TRUE(exists("account/B/bob/" + file)) << file;
  EXPECT_EQ(on_disk().read("account/B/bob.xml"), xml);
  EXPECT_EQ(store_.load_account("bob").value(), new_account);
}

TEST_F(StoreTest, UnreadableXmlLoadsNothing) {
  // The first text is well-formed but has the wrong root element; the others are cut short, badly
  // nested, hold a bare ampersand, are not UTF-8, or are empty.
  const std::vector<std::string> texts = {
      "<seal><username>bob</username></seal>",
      "<account><cash>1</cash>",
      "<account><cash>1</account>",
      "<account>a & b</account>",
      "<account><username>\xFF</username></account>",  // not UTF-8
      "",
  };
  for (const std::string& text : texts) {
    dir_.write("account/B/bob.xml", text);
    const Result<Account> loaded = store_.load_account("bob");
    EXPECT_TRUE(loaded.failed()) << text;
    EXPECT_NE(loaded.reason().find("bob.xml"), std::string::npos) << loaded.reason();
  }
  // With no file of either form the account is absent, whereas the empty XML file above exists and
  // therefore fails.
  EXPECT_TRUE(store_.load_account("nobody").is_absent());
}

TEST_F(StoreTest, AccountFolderBlockedByAFileFallsBackToXml) {
  // A plain file where the folder belongs blocks every path below it, so the binary form can be
  // neither written nor read and XML is the only form left.
  dir_.write("account/B/bob", "not a folder");
  const Account account = sample_account("bob", 1);
  CaptureStderr();
  EXPECT_TRUE(store_.save_account(account));
  // Falling back to XML loses nothing, so the operator gets no warning, unlike a save that stays
  // owed.
  EXPECT_EQ(captured_stderr(), "");
  EXPECT_EQ(on_disk().read("account/B/bob.xml"), write_account_xml(account));
  EXPECT_EQ(on_disk().read("account/B/bob"), "not a folder");
  EXPECT_EQ(store_.load_account("bob").value(), account);
}

// A file that cannot be replaced keeps the save owed in the journal: loads
// see it, the operator is told which file, no XML is written that the binary
// form would shadow, and once the file can be written the save lands.
TEST_F(StoreTest, UnwritableCharsFileKeepsTheSaveOwedUntilItCanBeWritten) {
  ASSERT_TRUE(store_.save_account(sample_account("bob", 1)));
  // The first save must be in its files before the next step, which needs the Chars folder to
  // exist.
  ASSERT_TRUE(store_.write_all_to_files());
  std::filesystem::remove(dir_.path() / "account/B/bob/Chars/1.bin");
  // A folder in the file's place cannot be replaced by a file even when the tests run as root,
  // whom a read-only mode would not stop.
  std::filesystem::create_directory(dir_.path() / "account/B/bob/Chars/1.bin");

  CaptureStderr();
  EXPECT_TRUE(store_.save_account(sample_account("bob", 2)));
  // The deadline bounds the wait, since this save cannot land while the folder is in the way.
  EXPECT_FALSE(store_.write_all_to_files(std::chrono::seconds(2)));
  const std::string err = captured_stderr();
  EXPECT_NE(err.find("AVISO: não foi possível gravar conta bob: "), std::string::npos) << err;
  EXPECT_NE(err.find("Chars/1.bin"), std::string::npos) << err;
  EXPECT_EQ(store_.load_account("bob").value(), sample_account("bob", 2));
  // The account is owed as one change, not as one for each of its five files.
  EXPECT_EQ(store_.writer_status().owed, 1u);
  // Asked of std::filesystem directly, because exists() would first expect every write to succeed.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "account/B/bob.xml"));
  EXPECT_EQ(AccountStore(dir_.path()).peek_account("bob").value(), sample_account("bob", 2))
      << "a restart would load the owed save from the journal";

  std::filesystem::remove(dir_.path() / "account/B/bob/Chars/1.bin");
  EXPECT_TRUE(store_.write_all_to_files());
  EXPECT_EQ(store_.writer_status().owed, 0u);
  // A new store has nothing in memory, so this load shows that the second save really reached the
  // disk.
  EXPECT_EQ(AccountStore(dir_.path()).load_account("bob").value(), sample_account("bob", 2));
}

TEST_F(StoreTest, CharacterNameIndex) {
  EXPECT_TRUE(store_.register_character_name("bob", "Hero"));
  // An entry is the owner's name in 16 bytes: three letters and 13 zeros for "bob".
  EXPECT_EQ(on_disk().read("char/H/Hero"), std::string("bob") + std::string(13, '\0'));
  EXPECT_FALSE(store_.register_character_name("eve", "Hero"));
  EXPECT_EQ(on_disk().read("char/H/Hero"), std::string("bob") + std::string(13, '\0'));

  store_.unregister_character_name("Hero", "bob");
  EXPECT_FALSE(exists("char/H/Hero"));
  store_.unregister_character_name("Hero", "bob");  // already gone: nothing happens
  EXPECT_TRUE(store_.register_character_name("eve", "Hero"));
  EXPECT_EQ(on_disk().read("char/H/Hero"), std::string("eve") + std::string(13, '\0'));

  EXPECT_TRUE(store_.register_character_name("abcdefghijklmnopqrst", "9Tails"));
  // The 20-letter owner is cut to its first 16 letters, a to p, which leaves no room for a closing
  // zero.
  EXPECT_EQ(on_disk().read("char/etc/9Tails"), "abcdefghijklmnop");
  EXPECT_TRUE(store_.register_character_name("bob", "hero"));  // names keep their case

  // Anything at all under the name takes it.
  std::filesystem::create_directories(dir_.path() / "char/F/Folder");
  EXPECT_FALSE(store_.register_character_name("bob", "Folder"));

  // The folder made by hand is not listed because it holds no file. "Hero" and "hero" share the
  // letter folder H but are two entries.
  EXPECT_EQ(stored_files(), (std::vector<std::string>{"char/H/Hero", "char/H/hero", "char/etc/9Tails"}));
}

// Only the owner named in the entry frees a name; anyone else's attempt
// leaves it registered, content and all.
TEST_F(StoreTest, UnregisteringChecksTheOwner) {
  const std::string long_name = "abcdefghijklmnopqrst";
  struct Case {
    std::string registered_by;
    std::string owner;
    bool removed;
  };
  // The stored owner must match as a whole and in the same case: neither a prefix ("bo") nor an
  // extension ("bobby") will do. The last row gives 15 letters against the 16 stored.
  const std::vector<Case> cases = {
      {"bob", "bob", true},
      {"bob", "eve", false},
      {"bob", "bo", false},
      {"bob", "bobby", false},
      {"bob", "BOB", false},
      {long_name, long_name, true},  // compared as stored: cut to 16 bytes
      {long_name, "abcdefghijklmno", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store_.register_character_name(c.registered_by, "Hero"));
    const std::string content = on_disk().read("char/H/Hero");
    store_.unregister_character_name("Hero", c.owner);
    EXPECT_EQ(exists("char/H/Hero"), !c.removed) << c.registered_by << " / " << c.owner;
    if (!c.removed) {
      EXPECT_EQ(on_disk().read("char/H/Hero"), content) << c.owner;
      // The name is still taken after a refused attempt, so it is freed by hand; otherwise the
      // next round could not register it.
      std::filesystem::remove(dir_.path() / "char/H/Hero");
    }
  }
}

TEST_F(StoreTest, ExportFileLayout) {
  const Account account = sample_account("bob", 1);
  store_.export_account(account, 2);
  store_.export_account(account, -1);
  const std::string file = on_disk().read("export/account2/bob");
  // 9 bytes of header, 9364 of account image and 32 zeros at the end make 9405.
  ASSERT_EQ(file.size(), 9405u);
  EXPECT_EQ(file.substr(0, 9), std::string("\0\0\0\0\xFF\xFF\xFF\xFF\0", 9));
  EXPECT_EQ(file.substr(9, kAccountSize), bytes_of(encode_account(account)));
  EXPECT_EQ(file.substr(9 + kAccountSize), std::string(32, '\0'));
  // The number, negative or not, appears only in the folder's name; the two files are identical.
  EXPECT_EQ(on_disk().read("export/account-1/bob"), file);
  // Exporting does not save the account: only the two export files exist.
  EXPECT_EQ(stored_files().size(), 2u);
}

TEST_F(StoreTest, SealsAreFiledUnderTheirNumber) {
  Seal seal{};
  seal.CON = 40;
  seal.skills = {5, 7, 0, 0, 0, 0, 0, 0, 3};
  seal.character = sample_account("bob", 1).characters[1];
  seal.number = 999;  // not stored: the number a seal is read under counts

  // One seal is filed under two numbers, one of them negative. Both files hold the same text, and
  // only the number set by the load differs.
  for (const std::int32_t number : {42, -3}) {
    store_.save_seal(number, seal);
    ASSERT_TRUE(store_.write_all_to_files());
    const std::string file = "seal/" + std::to_string(number) + ".xml";
    EXPECT_EQ(on_disk().read(file), write_seal_xml(seal));
    Seal expected = seal;
    expected.number = number;
    EXPECT_EQ(store_.load_seal(number).value(), expected);
  }
  EXPECT_EQ(stored_files(), (std::vector<std::string>{"seal/-3.xml", "seal/42.xml"}));

  EXPECT_TRUE(store_.load_seal(7).is_absent());
  dir_.write("seal/8.xml", "<seal><CON>\xFF</CON></seal>");
  EXPECT_TRUE(store_.load_seal(8).failed()) << "a damaged seal is not a missing one";
}

// What a backup relies on: while checkpoints are paused no file changes,
// and the snapshot holds every change not yet in its file, the newest of
// each; once resumed, the files catch up.
TEST_F(StoreTest, PausedCheckpointsLeaveTheFilesAloneAndTheSnapshotHoldsWhatIsOwed) {
  Account account = sample_account("bob", 1);
  ASSERT_TRUE(store_.save_account(account));
  // Going through on_disk settles the first save before the pause, so these bytes are a fixed
  // baseline.
  const std::string before = on_disk().read("account/B/bob/Account.bin");

  store_.pause_checkpoints();
  account.cash = 77;
  ASSERT_TRUE(store_.save_account(account));
  ASSERT_TRUE(store_.register_character_name("bob", "Hero9"));
  account.cash = 78;
  ASSERT_TRUE(store_.save_account(account));
  store_.make_durable();
  // False is the right answer while paused: the changes stay owed and the call gives up after 300
  // ms.
  EXPECT_FALSE(store_.write_all_to_files(std::chrono::milliseconds(300)));
  EXPECT_EQ(dir_.read("account/B/bob/Account.bin"), before);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "char/H/Hero9"));

  const SaveWriter::Snapshot snapshot = store_.pending_snapshot();
  // Three calls leave two changes, because the save with cash 78 replaces the one with 77. The
  // account also moves behind Hero9, to the place of its newest save.
  ASSERT_EQ(snapshot.changes.size(), 2u);
  EXPECT_EQ(snapshot.changes[0]->item.key, "char/H/Hero9");
  EXPECT_EQ(snapshot.changes[1]->item.data, bytes_of(encode_account(account)));

  store_.resume_checkpoints();
  EXPECT_EQ(on_disk().read("account/B/bob/Account.bin"), bytes_of(encode_account(account)));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "char/H/Hero9"));
  EXPECT_TRUE(store_.pending_snapshot().changes.empty());
}

}  // namespace
}  // namespace quorv

namespace quorv {
namespace {

// Absent means the name is free to take; unreadable means something is
// there that must not be written over. The reason names the file.
TEST(StoreResults, LoadTellsAbsentFromUnreadable) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content ("/" = a folder)
    Result<Account>::Kind kind;
    std::string reason_part;
  };
  const std::string binary = bytes_of(encode_account(sample_account("bob", 1)));
  const std::vector<Case> cases = {
      {"nothing at all", {}, Result<Account>::Kind::kAbsent, ""},
      {"binary form", {{"account/B/bob/Account.bin", binary}}, Result<Account>::Kind::kFound, ""},
      {"Account.bin is a folder", {{"account/B/bob/Account.bin/", ""}}, Result<Account>::Kind::kFailed,
       "Account.bin: é uma pasta"},
      {"Account.bin a folder, XML readable",
       {{"account/B/bob/Account.bin/", ""}, {"account/B/bob.xml", write_account_xml(sample_account("bob", 1))}},
       Result<Account>::Kind::kFound, ""},
      {"XML malformed", {{"account/B/bob.xml", "<account>"}}, Result<Account>::Kind::kFailed, "bob.xml"},
      {"XML not UTF-8", {{"account/B/bob.xml", "<account>\xFF</account>"}}, Result<Account>::Kind::kFailed,
       "não é UTF-8 válido"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so that files from one row cannot decide the next.
    ScratchDir dir;
    for (const auto& [path, content] : c.files) {
      // A trailing slash asks for a folder at that path; the row's content is then ignored.
      if (path.ends_with('/')) {
        std::filesystem::create_directories(dir.path() / path);
      } else {
        dir.write(path, content);
      }
    }
    const Result<Account> loaded = AccountStore(dir.path()).load_account("bob");
    EXPECT_EQ(loaded.kind(), c.kind);
    // Rows without an expected reason pass here whatever the reason is, since an empty string is
    // found in any text.
    EXPECT_NE(loaded.reason().find(c.reason_part), std::string::npos) << loaded.reason();
  }
}

TEST(StoreResults, ReadErrorOfAccountBinIsUnreadableWithTheReason) {
  ScratchDir dir;
  dir.write("account/B/bob/Account.bin", bytes_of(encode_account(sample_account("bob", 1))));
  // A first load on a passing file system records its steps, to learn which one touches
  // Account.bin.
  auto probe = FaultyFileSystem::passing();
  ASSERT_TRUE(AccountStore(dir.path(), probe).load_account("bob"));
  const auto& log = probe->log();
  // The position in the log serves as the number of the step to fail. This holds only as long as
  // both loads take the same steps in the same order.
  const int read_step = static_cast<int>(
      std::find_if(log.begin(), log.end(), [](const std::string& step) { return step.ends_with("Account.bin"); }) -
      log.begin());
  const Result<Account> loaded = AccountStore(dir.path(), FaultyFileSystem::failing_at(read_step)).load_account("bob");
  EXPECT_TRUE(loaded.failed());
  EXPECT_NE(loaded.reason().find("Account.bin: Input/output error"), std::string::npos) << loaded.reason();
}

}  // namespace
}  // namespace quorv

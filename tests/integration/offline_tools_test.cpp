// quorvctl's offline commands on a working directory with no server: the
// store check and what it reports, account show and list from the files,
// class template summaries, new cipher tables and the master hash file.
#include <sodium.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_io.h"
#include "config/master_verifier.h"
#include "records/layout.h"
#include "xml/account_xml.h"
#include "store/store.h"
#include "support/ctl_process.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"
#include "support/text_checks.h"

namespace quorv::testing {
namespace {

namespace fs = std::filesystem;

// Every file below the folder with its content: what "changes nothing" means.
std::map<std::string, std::string> snapshot(const ScratchDir& dir) {
  // Keyed by path, so comparing two snapshots shows added and removed files as well as changed
  // content.
  std::map<std::string, std::string> files;
  for (const std::string& file : dir.files()) files[file] = dir.read(file);
  return files;
}

// Each test gets a fresh directory with two accounts and one entry in the character index. The
// tool runs as a separate process and sees only what SetUp wrote to the files.
class OfflineToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ALICE", "BOB"}) {
      ASSERT_TRUE(store_.save_account(sample_account(name, 1)));
    }
    // sample_account names its characters Hero<slot>t<tag>.
    ASSERT_TRUE(store_.register_character_name("ALICE", "Hero0t1"));
    // The tools read the files as a stopped server leaves them.
    ASSERT_TRUE(store_.write_all_to_files());
  }

  // The input is handed to the tool on its standard input.
  CtlRun ctl(const std::vector<std::string>& args, std::string_view input = {}) {
    return run_quorvctl(dir_.path(), args, input);
  }

  // Must stay above store_, which is built from its path; members are destroyed in reverse, so the
  // directory also outlives the store.
  ScratchDir dir_;
  AccountStore store_{dir_.path()};
};

TEST_F(OfflineToolsTest, CheckPassesAHealthyWorld) {
  const CtlRun run = ctl({"check"});
  // Only Hero0t1 is in the index. The other characters are not, and that alone is no problem to
  // report.
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(contains(run.out, "2 conta(s), 1 entrada(s) do índice de personagens, 0 problema(s)")) << run.out;
}

TEST_F(OfflineToolsTest, CheckReportsEveryDamagedFileByPathAndChangesNothing) {
  // One file, two findings: 100 bytes is the wrong size, and the bytes read as the username are
  // sixteen x instead of BOB.
  dir_.write("account/B/BOB/Account.bin", std::string(100, 'x'));
  dir_.write("account/A/ALICE/Chars/2.bin", std::string(5, 'x'));
  // An index file is named after the character and holds the account name padded with zeros to 16
  // bytes, here 5 + 11. This one points to an account that does not exist, while Nobody below
  // points to one that has no such character.
  dir_.write("char/G/Ghostly", std::string("GHOST").append(11, '\0'));
  dir_.write("char/H/Hero3t1", std::string("ALICE").append(11, '\0'));  // ALICE's slot 3 is Hero3t1: fine
  dir_.write("char/N/Nobody", std::string("ALICE").append(11, '\0'));
  dir_.write("account/C/CAROL.xml", "<account><username>CAROL");
  // Well-formed XML whose only fault is its folder: ZED belongs under Z.
  dir_.write("account/A/ZED.xml", write_account_xml(sample_account("ZED", 1)));
  // Taken after the damage is done, so the comparison at the end covers the tool's run alone.
  const auto before = snapshot(dir_);

  const CtlRun run = ctl({"check"});
  EXPECT_EQ(run.status, 1);
  for (const std::string expected : {
           "DANO account/B/BOB/Account.bin: 100 bytes, esperado 9364",
           "DANO account/A/ALICE/Chars/2.bin: 5 bytes, esperado 1892",
           "DANO account/B/BOB/Account.bin: username \"xxxxxxxxxxxxxxxx\" difere do nome \"BOB\"",
           "DANO char/G/Ghostly: aponta para a conta \"GHOST\", que não existe",
           "DANO char/N/Nobody: a conta \"ALICE\" não tem personagem com esse nome",
           "DANO account/C/CAROL.xml: XML ilegível ou mal formado",
           "DANO account/A/ZED.xml: fora da pasta da sua letra (Z)",
       }) {
    EXPECT_TRUE(contains(run.out, expected)) << expected << "\n" << run.out;
  }
  EXPECT_FALSE(contains(run.out, "Hero3t1")) << run.out;
  // Six damaged files give seven findings, since BOB's Account.bin counts twice. The sound entry
  // Hero3t1 adds none.
  EXPECT_TRUE(contains(run.out, "7 problema(s)")) << run.out;
  EXPECT_EQ(snapshot(dir_), before);
}

// A load takes a slot whose Chars file is absent from Account.bin (and
// older versions wrote none), so such a world is sound; a Chars file that
// is there but unreadable is damage.
TEST_F(OfflineToolsTest, CheckPassesAccountsWhoseCharsFilesAreAbsent) {
  // ALICE loses all four of her files and BOB just one, so both a full and a partial absence must
  // pass.
  for (const char* slot : {"0", "1", "2", "3"}) {
    fs::remove(dir_.path() / "account/A/ALICE/Chars" / (std::string(slot) + ".bin"));
  }
  fs::remove(dir_.path() / "account/B/BOB/Chars/2.bin");
  const CtlRun sound = ctl({"check"});
  EXPECT_EQ(sound.status, 0) << sound.out;
  EXPECT_TRUE(contains(sound.out, "2 conta(s), 1 entrada(s) do índice de personagens, 0 problema(s)")) << sound.out;

  // A directory in the file's place exists but cannot be read as a file, whatever rights the test
  // runs with.
  fs::create_directories(dir_.path() / "account/B/BOB/Chars/2.bin");
  const CtlRun damaged = ctl({"check"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_TRUE(contains(damaged.out, "DANO account/B/BOB/Chars/2.bin: ilegível")) << damaged.out;
}

// A damaged name may hold any byte: each finding stays one line, its
// control characters shown as \xHH.
TEST_F(OfflineToolsTest, CheckEscapesControlCharactersOfNames) {
  Account forged = sample_account("EVE", 3);
  // 14 characters, with a line feed after EVE and an escape character further on. The rest of the
  // image is a regular account, so the name is what the check has to report.
  forged.username.set("EVE\nDANO x\x1b[2J");
  const std::vector<std::uint8_t> image = encode_account(forged);
  dir_.write("account/E/EVE/Account.bin", std::string(image.begin(), image.end()));

  const CtlRun run = ctl({"check"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.out, "username \"EVE\\x0ADANO x\\x1B[2J\" difere do nome \"EVE\"")) << run.out;
  // Printed raw, the line feed would start a new line that looks like a finding of its own.
  EXPECT_FALSE(contains(run.out, "\nDANO x")) << run.out;
  EXPECT_FALSE(contains(run.out, "\x1b")) << run.out;
}

TEST_F(OfflineToolsTest, AccountShowAndListReadTheFiles) {
  const CtlRun list = ctl({"account", "list"});
  EXPECT_EQ(list.status, 0);
  // Names go to standard output one to a line, with nothing around them, so the whole output can
  // be compared.
  EXPECT_EQ(list.out, "ALICE\nBOB\n");

  // The name is given in lower case and still finds ALICE.
  const CtlRun shown = ctl({"account", "show", "alice"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(contains(shown.out, "<username>ALICE</username>")) << shown.out;
  EXPECT_TRUE(contains(shown.out, "<password>(oculta)</password>")) << shown.out;
  EXPECT_EQ(shown.err, "") << "quiet on success";
  // The password appears only with --senha; without it the element stays in place with "(oculta)"
  // as its text.
  const CtlRun secrets = ctl({"account", "show", "--senha", "alice"});
  EXPECT_EQ(secrets.status, 0) << secrets.err;
  EXPECT_TRUE(contains(secrets.out, "<password>pw1</password>")) << secrets.out;

  const CtlRun missing = ctl({"account", "show", "nobody"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.err, "conta inexistente"));
}

TEST(OfflineTools, TemplateCheckGivesSizeAndSummary) {
  ScratchDir dir;
  PlayerBase base{};
  base.name.set("Knight");
  base.baseStatus.level = 7;
  base.baseStatus.str = 42;
  base.baseStatus.maxHp = base.baseStatus.curHp = 100;
  std::vector<std::uint8_t> bytes;
  ByteWriter w(bytes);
  encode(w, base);
  // The full encoding is 824 bytes long, and the other cases are cut from it or extend it.
  const std::string full(bytes.begin(), bytes.end());
  struct Case {
    std::string what;
    std::string content;
    int status;
    std::string shown;
  };
  // Leaving off the last 8 bytes gives the older form of 816, which still passes. Two bytes too
  // many make 826, which is refused with its size named.
  const Case cases[] = {
      {"current form", full, 0, "824 bytes (forma atual)"},
      {"older form", full.substr(0, 816), 0, "816 bytes (forma antiga"},
      {"longer", full + "xx", 1, "826 bytes (tamanho errado"},
      {"too short", full.substr(0, 100), 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("TK", c.content);
    const CtlRun run = run_quorvctl(dir.path(), {"template", "check", "TK"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(contains(run.out, c.shown)) << run.out;
    // Only the two accepted sizes are read far enough to show the name.
    if (c.status == 0) {
      EXPECT_TRUE(contains(run.out, "nome: \"Knight\"")) << run.out;
    }
  }
}

TEST(OfflineTools, CipherNewWritesRandomTablesAndReplacesOnlyWhenForced) {
  ScratchDir dir;
  EXPECT_EQ(run_quorvctl(dir.path(), {"cipher", "new", "cipher.bin"}).status, 0);
  const std::string first = dir.read("cipher.bin");
  EXPECT_EQ(first.size(), 512u);

  // Without --force an existing file makes the command fail with status 1, and its content must
  // stay as it was.
  const CtlRun refused = run_quorvctl(dir.path(), {"cipher", "new", "cipher.bin"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(contains(refused.err, "já existe")) << refused.err;
  EXPECT_EQ(dir.read("cipher.bin"), first);

  EXPECT_EQ(run_quorvctl(dir.path(), {"cipher", "new", "cipher.bin", "--force"}).status, 0);
  const std::string second = dir.read("cipher.bin");
  EXPECT_EQ(second.size(), 512u);
  // Two random tables of 512 bytes coincide with negligible probability, so equal content would
  // mean that nothing was replaced.
  EXPECT_NE(second, first);

  // A missing file name is a mistake in the command line and gives status 2, unlike the refusal
  // above.
  EXPECT_EQ(run_quorvctl(dir.path(), {"cipher", "new"}).status, 2);
}

TEST(OfflineTools, MasterHashFileHoldsWhatStandardOutputShows) {
  ASSERT_GE(sodium_init(), 0);
  ScratchDir dir;
  // The password is read from standard input. The line feed that ends it is not part of it, as the
  // match below shows.
  const CtlRun run = run_quorvctl(dir.path(), {"master-hash", "senhamestre.txt"}, "Open-Sesame7\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("senhamestre.txt"), run.out);
  // The output ends in a line feed, which is cut off because the parser gets the line alone.
  const auto verifier = MasterVerifier::parse(run.out.substr(0, run.out.find('\n')));
  ASSERT_TRUE(verifier);
  EXPECT_TRUE(verifier->matches("Open-Sesame7"));

  // At 21 characters this password is over the limit. The command must fail without leaving a file
  // behind.
  const CtlRun too_long = run_quorvctl(dir.path(), {"master-hash", "other.txt"}, "far-too-long-password\n");
  EXPECT_EQ(too_long.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.txt"));
}

}  // namespace
}  // namespace quorv::testing

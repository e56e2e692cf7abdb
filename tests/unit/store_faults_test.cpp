// What requests and import passes do when the account store answers with a
// failure: a file system that fails every step on one path stands in for a
// damaged disk.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/console.h"
#include "base/file_system.h"
#include "records/layout.h"
#include "world/sealing.h"
#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/import_harness.h"
#include "support/request_harness.h"
#include "support/sample_account.h"

namespace quorv {
namespace {

using testing::Body;
using testing::ImportHarness;
using testing::RequestHarness;

std::string captured_stderr() {
  console_flush();
  return ::testing::internal::GetCapturedStderr();
}

std::string bytes_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Every step on a path containing `part` fails from here on.
void fail_paths(World& world, const std::string& part) {
  world.store.use_file_system(FaultyFileSystem::failing_on(part));
}

// A seal file that cannot be written is journaled all the same, in one
// group with the save that empties the slot and the new LastSeal: the seal
// is handed out, every read sees it, the operator is told which file, and
// the file lands once it can be written.
TEST(StoreFaults, SealThatCannotBeWrittenStaysOwedAndLandsLater) {
  RequestHarness h;
  h.open({1});
  h.world().lastSeal = 300;
  Account owner = sample_account("OWNER", 1);
  owner.characters[1].base.name.set("Hero");
  ASSERT_TRUE(h.world().store.save_account(owner));
  h.put_online(1003, owner, 1);
  fail_paths(h.world(), "seal/");

  ::testing::internal::CaptureStderr();
  h.send(1, opcode::SealCreate, 3);
  const std::string err = captured_stderr();

  EXPECT_FALSE(h.take(1).empty()) << "the seal item is handed out";
  EXPECT_EQ(h.world().lastSeal, 301);
  EXPECT_TRUE(h.world().store.load_seal(301)) << "an owed seal is read from the journal";
  EXPECT_FALSE(std::filesystem::exists(h.dir().path() / "seal/301.xml"));
  EXPECT_NE(err.find("AVISO: não foi possível gravar"), std::string::npos) << err;
  EXPECT_NE(err.find("seal/301.xml"), std::string::npos) << err;
  EXPECT_GE(h.world().store.writer_status().owed, 1u);

  // The next start replays it from the journal.
  h.world().store.use_file_system(posix_file_system());
  ASSERT_TRUE(h.world().store.write_all_to_files());
  EXPECT_TRUE(std::filesystem::exists(h.dir().path() / "seal/301.xml"));
}

// The name exists on disk; creating it anew would shadow or replace it.
TEST(StoreFaults, ImportUserForAnUnreadableAccountGoesToErrWithTheReason) {
  struct Case {
    std::string what;
    std::string file;     // the account's file below the working directory
    std::string content;
    std::string fail;     // a path part whose every step fails, or nothing
    std::string reason;   // part of the AVISO line
  };
  const std::string binary = bytes_of(encode_account(sample_account("JOE", 1)));
  const Case cases[] = {
      {"Account.bin cannot be read", "account/J/JOE/Account.bin", binary, "JOE/Account.bin",
       "Account.bin: Input/output error"},
      {"XML-only account is malformed", "account/J/JOE.xml", "<account><cash>1</account>", "",
       "JOE.xml: XML malformado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportHarness h;
    h.drop(c.file, c.content);
    h.drop("ImportUser/new.txt", "joe pw");
    if (!c.fail.empty()) fail_paths(h.world(), c.fail);

    ::testing::internal::CaptureStderr();
    h.after(std::chrono::seconds(1), std::time_t{0});
    const std::string err = captured_stderr();

    EXPECT_TRUE(h.exists("ImportUser/err/new.txt"));
    EXPECT_EQ(h.dir().read(c.file), c.content) << "the account's file is never written over";
    EXPECT_FALSE(h.exists("account/J/JOE/Chars/0.bin"));
    EXPECT_NE(err.find("AVISO: ImportUser: conta JOE ilegível"), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
}

// Every folder that meets an unreadable account says why on the console;
// a file that waits on it says so once, not on every pass.
TEST(StoreFaults, ImportsForAnUnreadableAccountWarnOnce) {
  ImportHarness h;
  h.drop("account/B/BOB.xml", "<account><cash>1</account>");
  h.drop("ImportPass/pass.txt", "bob newpw");
  h.drop("ImportCash/cash.txt", "bob 5");

  ::testing::internal::CaptureStderr();
  h.after(std::chrono::seconds(2), std::time_t{0});
  h.after(std::chrono::seconds(2), std::time_t{0});
  const std::string err = captured_stderr();

  EXPECT_TRUE(h.exists("ImportPass/pass.txt")) << "a password file waits, as its folder's rule says";
  EXPECT_TRUE(h.exists("ImportCash/err/cash.txt"));
  const std::string waits = "AVISO: ImportPass: conta BOB ilegível — ";
  EXPECT_NE(err.find(waits), std::string::npos) << err;
  EXPECT_EQ(err.find(waits, err.find(waits) + 1), std::string::npos) << "warned on every pass: " << err;
  EXPECT_NE(err.find("AVISO: ImportCash: conta BOB ilegível — "), std::string::npos) << err;
  EXPECT_EQ(h.dir().read("account/B/BOB.xml"), "<account><cash>1</account>");
}

TEST(StoreFaults, LoginOfAnUnreadableAccountWarnsAndAnswersNotFound) {
  RequestHarness h;
  h.open({0});
  h.dir().write("account/B/BOB/Account.bin", bytes_of(encode_account(sample_account("BOB", 1))));
  fail_paths(h.world(), "BOB/Account.bin");

  ::testing::internal::CaptureStderr();
  h.send(0, opcode::AccountLogin, 4, testing::login_body("bob", "pw"));
  const std::string err = captured_stderr();

  const auto frames = h.take(0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frame_opcode(frames[0]), opcode::AccountNotFound);
  EXPECT_NE(err.find("AVISO: login de BOB: conta ilegível"), std::string::npos) << err;
  EXPECT_NE(err.find("Account.bin: Input/output error"), std::string::npos) << err;
  EXPECT_EQ(h.world().online[4].online, 0);
}

// A folder the server's user may not write into (mode 0500): the kernel
// refuses the write with EACCES, while the real file system goes on
// answering every other call. Root ignores the mode, so tests stand in for
// the kernel here.
class DeniedWrites final : public ForwardingFileSystem {
 public:
  explicit DeniedWrites(std::string part) : part_(std::move(part)) {}
  std::atomic<bool> denied{true};

  Result<void> write_file(const Path& file, std::string_view data, Flush flush) override {
    if (denied && file.string().find(part_) != std::string::npos) {
      return path_failure(file, EACCES);
    }
    return ForwardingFileSystem::write_file(file, data, flush);
  }

 private:
  std::string part_;
};

// The reason given is that of the call that failed (the write, not the
// removal of a temporary it never made), and once the folder is mended the
// operator hears that what was owed is written.
TEST(StoreFaults, AFolderThatRefusesWritesIsNamedWithItsReasonAndItsMendingIsSaid) {
  RequestHarness h;
  const auto fs = std::make_shared<DeniedWrites>("account/J/JOE/");
  fs->denied = false;
  h.world().store.use_file_system(fs);
  ASSERT_TRUE(h.world().store.save_account(sample_account("JOE", 1)).is_ok());
  ASSERT_TRUE(h.world().store.write_all_to_files());
  fs->denied = true;

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(h.world().store.save_account(sample_account("JOE", 2)).is_ok()) << "the journal takes it";
  EXPECT_FALSE(h.world().store.write_all_to_files(std::chrono::milliseconds(300)));
  const std::string refused = captured_stderr();
  EXPECT_NE(refused.find("AVISO: não foi possível gravar"), std::string::npos) << refused;
  EXPECT_NE(refused.find(std::strerror(EACCES)), std::string::npos) << refused;
  EXPECT_EQ(refused.find(std::strerror(ENOENT)), std::string::npos) << refused;

  fs->denied = false;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(h.world().store.write_all_to_files());
  const std::string mended = captured_stderr();
  EXPECT_NE(mended.find("AVISO: alterações atrasadas gravadas nos arquivos; nada mais devido"), std::string::npos)
      << mended;
  EXPECT_EQ(h.world().store.writer_status().owed, 0u);
}

TEST(StoreFaults, LoginOfAMissingAccountPrintsNothing) {
  RequestHarness h;
  h.open({0});
  ::testing::internal::CaptureStderr();
  h.send(0, opcode::AccountLogin, 4, testing::login_body("nobody", "pw"));
  EXPECT_EQ(captured_stderr(), "");
  const auto frames = h.take(0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frame_opcode(frames[0]), opcode::AccountNotFound);
}

}  // namespace
}  // namespace quorv

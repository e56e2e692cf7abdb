// What a reader finds after a save is killed or fails at any one step.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "store/store.h"
#include "base/console.h"
#include "support/faulty_file_system.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

// Account.bin and every Chars file differ between any two of these.
const Account kOld = sample_account("bob", 1);
const Account kNew = sample_account("bob", 2);
const Account kThird = sample_account("bob", 3);
const Account kPending = sample_account("bob", 4);

const std::string kFolder = "account/B/bob/";
const std::vector<std::string> kFiveFiles = {kFolder + "Account.bin", kFolder + "Chars/0.bin", kFolder + "Chars/1.bin",
                                             kFolder + "Chars/2.bin", kFolder + "Chars/3.bin"};
const std::string kWarning = "AVISO: falha ao gravar bob em binário — sem fallback para XML\n";

// Every file in the account folder, temporaries and marker included.
std::vector<std::string> account_folder_files(const ScratchDir& dir) {
  std::vector<std::string> found;
  for (const std::string& file : dir.files()) {
    if (file.starts_with(kFolder)) found.push_back(file);
  }
  return found;
}

// The store as the next run of the server finds it.
AccountStore store_in(const ScratchDir& dir) { return AccountStore(dir.path(), FaultyFileSystem::passing()); }

std::optional<Account> load(const ScratchDir& dir) { return store_in(dir).load_account("bob").value(); }

bool save_with(const ScratchDir& dir, const std::shared_ptr<FaultyFileSystem>& fs, const Account& account) {
  return AccountStore(dir.path(), fs).save_account(account);
}

// The first step that renames, from a save that runs through. The same
// whether or not an account was there before.
int first_rename_of_a_save() {
  static const int step = [] {
    ScratchDir dir;
    auto fs = FaultyFileSystem::passing();
    EXPECT_TRUE(save_with(dir, fs, kPending));
    return fs->first_step("rename").value();
  }();
  return step;
}

// A state to start from, and the account a load finds in it.
struct Start {
  const char* name;
  std::function<void(const ScratchDir&)> prepare;
  std::optional<Account> before;
};

const std::vector<Start>& starts() {
  static const std::vector<Start> kStarts = {
      {"no account", [](const ScratchDir&) {}, std::nullopt},
      {"old account", [](const ScratchDir& dir) { ASSERT_TRUE(store_in(dir).save_account(kOld)); }, kOld},
      // A save committed and killed before its first rename.
      {"committed save pending",
       [](const ScratchDir& dir) {
         ASSERT_TRUE(store_in(dir).save_account(kOld));
         (void)save_with(dir, FaultyFileSystem::stopping_from(first_rename_of_a_save()), kPending);
       },
       kPending},
      // The same with no account before it: no Account.bin yet, but a binary
      // form all the same, which an XML form would never shadow.
      {"first save pending",
       [](const ScratchDir& dir) {
         (void)save_with(dir, FaultyFileSystem::stopping_from(first_rename_of_a_save()), kPending);
       },
       kPending},
  };
  return kStarts;
}

// The number of steps the save of kNew takes from that start.
int steps_of_save(const Start& start) {
  ScratchDir dir;
  start.prepare(dir);
  auto fs = FaultyFileSystem::passing();
  EXPECT_TRUE(save_with(dir, fs, kNew));
  return fs->steps();
}

std::string captured_stderr() {
  console_flush();  // console lines are written by a thread of their own
  return testing::internal::GetCapturedStderr();
}

// After whatever happened, the next save must succeed and leave exactly the
// five files: leftover temporaries cleaned, no marker.
void expect_next_save_clean(const ScratchDir& dir) {
  ASSERT_TRUE(store_in(dir).save_account(kThird));
  EXPECT_EQ(load(dir), kThird);
  EXPECT_EQ(account_folder_files(dir), kFiveFiles);
}

TEST(StoreCrash, KillAtAnyStepLeavesTheOldOrTheNewAccountWhole) {
  for (const Start& start : starts()) {
    const int steps = steps_of_save(start);
    bool seen_new = false;
    for (int stop = 0; stop <= steps; ++stop) {
      SCOPED_TRACE(testing::Message() << start.name << ", killed before step " << stop << " of " << steps);
      ScratchDir dir;
      start.prepare(dir);
      auto fs = FaultyFileSystem::stopping_from(stop);
      (void)save_with(dir, fs, kNew);
      SCOPED_TRACE(stop < steps ? fs->log()[stop] : "after the last step");

      const std::optional<Account> loaded = load(dir);
      if (loaded == kNew) {
        seen_new = true;
      } else {
        // Once the new account is committed, no later kill may bring back the old.
        EXPECT_FALSE(seen_new);
        EXPECT_EQ(loaded, start.before);
      }
      expect_next_save_clean(dir);
    }
    EXPECT_TRUE(seen_new) << start.name;
  }
}

// A load that finds a committed save completes it first; killed or failing
// at any step of that, it still answers the committed account (or nothing,
// when Account.bin itself could not be read), and so does the next load.
TEST(StoreCrash, LoadCompletesACommittedSaveWhateverFails) {
  const Start& pending = starts()[2];
  int steps = 0;
  {
    ScratchDir dir;
    pending.prepare(dir);
    auto fs = FaultyFileSystem::passing();
    EXPECT_EQ(AccountStore(dir.path(), fs).load_account("bob").value(), kPending);
    steps = fs->steps();
    EXPECT_EQ(account_folder_files(dir), kFiveFiles);
  }
  for (const bool kill : {true, false}) {
    for (int step = 0; step <= steps; ++step) {
      SCOPED_TRACE(testing::Message() << (kill ? "killed before " : "fails at ") << step);
      ScratchDir dir;
      pending.prepare(dir);
      auto fs = kill ? FaultyFileSystem::stopping_from(step) : FaultyFileSystem::failing_at(step);
      const std::optional<Account> loaded = AccountStore(dir.path(), fs).load_account("bob").value();
      if (!kill && loaded) {
        EXPECT_EQ(loaded, kPending);
      }
      EXPECT_EQ(load(dir), kPending);
      EXPECT_EQ(account_folder_files(dir), kFiveFiles);
    }
  }
}

TEST(StoreCrash, FailureAtAnyStepAnswersConsistently) {
  for (const Start& start : starts()) {
    const int steps = steps_of_save(start);
    for (int fail = 0; fail < steps; ++fail) {
      SCOPED_TRACE(testing::Message() << start.name << ", step " << fail << " fails");
      ScratchDir dir;
      start.prepare(dir);
      auto fs = FaultyFileSystem::failing_at(fail);
      testing::internal::CaptureStderr();
      const bool saved = save_with(dir, fs, kNew);
      const std::string warning = captured_stderr();
      SCOPED_TRACE(fs->log()[fail]);

      EXPECT_EQ(load(dir), saved ? std::optional(kNew) : start.before);
      if (start.before) {
        EXPECT_EQ(warning, saved ? "" : kWarning);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "account/B/bob.xml"));
      } else if (saved) {
        EXPECT_EQ(warning, "");
      }
      expect_next_save_clean(dir);
    }
  }
}

// A save that cannot complete an earlier committed save must not write over
// its temporaries: killed afterwards, a mix of both saves would load.
TEST(StoreCrash, SaveNeverWritesOverACommittedSaveItCouldNotComplete) {
  const Start& pending = starts()[2];
  int steps = 0;
  int first_rename = 0;
  {
    ScratchDir dir;
    pending.prepare(dir);
    auto fs = FaultyFileSystem::passing();
    ASSERT_TRUE(save_with(dir, fs, kNew));
    steps = fs->steps();
    first_rename = fs->first_step("rename").value();  // completing the earlier save
  }
  for (int stop = first_rename + 1; stop <= steps; ++stop) {
    SCOPED_TRACE(testing::Message() << "killed before step " << stop);
    ScratchDir dir;
    pending.prepare(dir);
    (void)save_with(dir, FaultyFileSystem::make({first_rename, stop}), kNew);
    const std::optional<Account> loaded = load(dir);
    EXPECT_TRUE(loaded == kPending || loaded == kNew);
  }
}

TEST(StoreCrash, LeftoverTemporariesAreIgnoredThenCleaned) {
  ScratchDir dir;
  starts()[1].prepare(dir);
  auto fs = FaultyFileSystem::passing();
  ASSERT_TRUE(save_with(dir, fs, kNew));
  // The commit is the last write before the first rename: killed just before
  // it, every temporary is written and none is committed.
  int commit = fs->first_step("rename").value();
  while (!fs->log()[commit].starts_with("write ")) --commit;
  ScratchDir killed;
  starts()[1].prepare(killed);
  (void)save_with(killed, FaultyFileSystem::stopping_from(commit), kNew);
  EXPECT_GT(account_folder_files(killed).size(), kFiveFiles.size());
  EXPECT_EQ(load(killed), kOld);
  expect_next_save_clean(killed);
}

// A committed save whose rename keeps failing still counts: loads read its
// temporaries, and no later save may overwrite them before it completes.
TEST(StoreCrash, CommittedSaveThatCannotCompleteStillLoadsWhole) {
  ScratchDir dir;
  starts()[2].prepare(dir);
  const std::filesystem::path blocked = dir.path() / kFolder / "Chars/2.bin";
  std::filesystem::remove(blocked);
  std::filesystem::create_directory(blocked);

  EXPECT_EQ(load(dir), kPending);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(store_in(dir).save_account(kNew));
  EXPECT_EQ(captured_stderr(), kWarning);
  EXPECT_EQ(load(dir), kPending);

  std::filesystem::remove(blocked);
  EXPECT_EQ(load(dir), kPending);
  EXPECT_EQ(account_folder_files(dir), kFiveFiles);
  expect_next_save_clean(dir);
}

// The single-file helpers: the target is the old or the new whole file, and
// no temporary outlives a failure.
TEST(AtomicFile, KillOrFailureAtAnyStepKeepsOneWholeFile) {
  using Write = bool (*)(FileSystem&, const std::filesystem::path&, std::string_view);
  struct Case {
    const char* name;
    Write write;
    std::optional<std::string> before;  // what is at the target first
  };
  const Case cases[] = {
      {"replace", write_file_atomic, "old content"},
      {"replace nothing", write_file_atomic, std::nullopt},
      {"create", create_file_atomic, std::nullopt},
  };
  for (const Case& c : cases) {
    int steps = 0;
    {
      ScratchDir dir;
      auto fs = FaultyFileSystem::passing();
      EXPECT_TRUE(c.write(*fs, dir.path() / "f/target", "new content")) << c.name;
      steps = fs->steps();
    }
    for (const bool kill : {true, false}) {
      for (int step = 0; step <= steps; ++step) {
        SCOPED_TRACE(testing::Message() << c.name << (kill ? ", killed before " : ", fails at ") << step);
        ScratchDir dir;
        if (c.before) dir.write("f/target", *c.before);
        auto fs = kill ? FaultyFileSystem::stopping_from(step) : FaultyFileSystem::failing_at(step);
        const bool written = c.write(*fs, dir.path() / "f/target", "new content");
        const std::string found = dir.read("f/target");
        if (kill) {
          EXPECT_TRUE(found == "new content" || found == c.before.value_or(""));
          continue;
        }
        EXPECT_EQ(found, written ? "new content" : c.before.value_or(""));
        // Only a failing removal can leave the temporary behind.
        const bool removal_failed = step < steps && fs->log()[step].starts_with("remove ");
        if (!removal_failed) {
          EXPECT_LE(dir.files().size(), 1u);
        }
      }
    }
  }

  ScratchDir dir;
  dir.write("taken", "first");
  EXPECT_FALSE(create_file_atomic(*posix_file_system(), dir.path() / "taken", "second"));
  EXPECT_EQ(dir.read("taken"), "first");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"taken"});
}

}  // namespace
}  // namespace quorv

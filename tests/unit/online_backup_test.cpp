// Backups of a running world, driven in-process with a file system that
// holds the copying of file data until the test lets it go: checkpoints go
// on meanwhile (unless the copy cannot link the world's files), the copy is
// the world as of its snapshot and shares no data with the live files, and
// a stop cancels it and leaves nothing behind.
#include "admin/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "admin/backup_record.h"
#include "base/atomic_file.h"
#include "base/console.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"
#include "support/forwarding_file_system.h"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far above what any wait here takes; only a broken build ever reaches it.
constexpr auto kWait = 30s;

// The real files, but the first copy of a file's data waits until the test
// releases it, and links can be refused the way another file system (EXDEV)
// or one without hard links (EPERM) refuses them.
class HeldCopies final : public ForwardingFileSystem {
 public:
  explicit HeldCopies(int link_error) : linkError_(link_error) {}

  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return held_; });
  }
  void release() {
    {
      std::lock_guard guard(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  Result<void> copy_file(const Path& from, const Path& to) override {
    {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    return real().copy_file(from, to);
  }
  Result<void> link(const Path& from, const Path& to) override {
    if (linkError_ == 0) return real().link(from, to);
    return path_failure(to, linkError_);
  }

 private:
  const int linkError_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

std::string read_text(const fs::path& file) { return read_whole_file(file).value().value_or(""); }

std::string captured_stderr() {
  console_flush();
  return ::testing::internal::GetCapturedStderr();
}

// A world with one account whose newest save is "cash", operators' files
// beside it, and an import folder the copy leaves out.
class OnlineBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("Config.txt", "ServerIndex=0\n");
    dir_.write("npc/Knight", "knight");
    fs::permissions(dir_.path() / "npc", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec);
    dir_.write("ImportUser/new.txt", "someone");
    save(1);
    ASSERT_TRUE(world_->durability.write_all_to_files(kWait));
  }

  void save(std::int32_t cash) {
    Account account = sample_account("bob", 1);
    account.cash = cash;
    MutexLock state(world_->lock);
    ASSERT_TRUE(world_->store.save_account(account));
  }

  // As a tool reads a folder: the files and what its journal holds.
  static std::int32_t cash_in(const fs::path& root) {
    const Result<Account> account = AccountStore(root).peek_account("bob");
    return account ? account->cash : -1;
  }

  // The backup in a thread of its own, with the test's file system and gate.
  std::thread start_backup(FileSystem& fs, AdminReply& reply) {
    return std::thread([this, &fs, &reply] {
      reply = take_backup(*world_, "backup " + target_.string(), AdminCaller{}, [](std::string_view) { return true; },
                          {.fs = fs, .gate = gate_});
    });
  }

  ScratchDir dir_;
  ScratchDir out_;
  fs::path target_ = out_.path() / "copy";
  fs::path hidden_ = out_.path() / ".quorv-backup-copy";
  // Large (the online table): on the heap.
  std::unique_ptr<World> world_ = std::make_unique<World>(dir_.path());
  BackupGate gate_;
};

TEST_F(OnlineBackupTest, CopyIsTheWorldAsOfItsSnapshotWhileCheckpointsGoOn) {
  struct Case {
    std::string_view name;
    int linkError;
    bool checkpointsDuringCopy;
    std::string_view line;
  };
  const Case cases[] = {
      {"links", 0, true, ""},
      {"another file system", EXDEV, false, "AVISO: cópia de segurança sem ligação física ("},
      {"no hard links there", EPERM, false, "AVISO: cópia de segurança sem ligação física ("},
  };
  std::int32_t cash = 1;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    fs::remove_all(target_);
    save(++cash);  // owed, or just written: either way the world as of the snapshot
    const std::int32_t as_of_snapshot = cash;
    HeldCopies held(each.linkError);
    AdminReply reply;
    ::testing::internal::CaptureStderr();
    std::thread backup = start_backup(held, reply);
    ASSERT_TRUE(held.wait_until_held());
    EXPECT_EQ(dir_.read(kBackupRecord), hidden_.string() + "\n");

    save(++cash);
    EXPECT_EQ(world_->durability.write_all_to_files(each.checkpointsDuringCopy ? kWait : 300ms),
              each.checkpointsDuringCopy);
    held.release();
    backup.join();
    const std::string console = captured_stderr();

    ASSERT_TRUE(reply.ok) << reply.message;
    EXPECT_NE(console.find(each.line), std::string::npos) << console;
    EXPECT_EQ(cash_in(target_), as_of_snapshot);
    EXPECT_TRUE(world_->durability.write_all_to_files(kWait));
    EXPECT_EQ(cash_in(dir_.path()), cash);
    EXPECT_TRUE(fs::exists(target_ / kBackupMarker));
    EXPECT_EQ(read_text(target_ / "Config.txt"), "ServerIndex=0\n");
    EXPECT_EQ(read_text(target_ / "npc/Knight"), "knight");
    EXPECT_EQ(fs::status(target_ / "npc").permissions(), fs::status(dir_.path() / "npc").permissions());
    EXPECT_FALSE(fs::exists(target_ / "journal.bin"));
    EXPECT_FALSE(fs::exists(target_ / "ImportUser"));
    EXPECT_FALSE(fs::exists(hidden_));
    EXPECT_FALSE(fs::exists(dir_.path() / kBackupRecord));
    // A later write in place to a live file must not reach the copy.
    for (const auto& entry : fs::recursive_directory_iterator(target_)) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(entry.hard_link_count(), 1u) << entry.path();
      }
    }
  }
}

TEST_F(OnlineBackupTest, StopCancelsTheBackupAndLeavesNothingBehind) {
  HeldCopies held(0);
  AdminReply reply;
  std::thread backup = start_backup(held, reply);
  ASSERT_TRUE(held.wait_until_held());

  std::optional<fs::path> still_running = fs::path("unset");
  std::thread stop([&] { still_running = gate_.stop(kWait); });
  for (int tries = 0; tries < 3000 && !gate_.cancelled(); ++tries) std::this_thread::sleep_for(1ms);
  held.release();
  stop.join();
  backup.join();

  EXPECT_EQ(still_running, std::nullopt);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.message, "cópia de segurança falhou: o servidor está parando");
  EXPECT_EQ(folder_listing(out_.path()), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(dir_.path() / kBackupRecord));
  // Every copy is refused from then on: the server is stopping.
  std::thread refused = start_backup(held, reply);
  refused.join();
  EXPECT_TRUE(is_retry_later(reply)) << reply.message;
  EXPECT_NE(reply.message.find("o servidor está parando"), std::string::npos) << reply.message;
}

// What a backup killed with the server leaves: the record in the working
// folder and the hidden folder it names, removed at the next start.
TEST(UnfinishedBackup, TheRecordedHiddenFolderGoesWithOneLine) {
  struct Case {
    std::string_view name;
    std::string hidden;  // below the scratch folder; "" writes no record
    bool made;           // the hidden folder exists, with files
    bool removed;
  };
  const Case cases[] = {
      {"left by a killed backup", ".quorv-backup-today", true, true},
      {"already gone", ".quorv-backup-today", false, false},
      {"not a backup's name", "today", true, false},
      {"no record", "", true, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    ScratchDir world;
    ScratchDir beside;
    const fs::path hidden = beside.path() / (each.hidden.empty() ? ".quorv-backup-x" : each.hidden);
    if (each.made) beside.write(hidden.filename() / "account/B/bob/Account.bin", "bytes");
    if (!each.hidden.empty()) world.write(kBackupRecord, hidden.string() + "\n");

    ::testing::internal::CaptureStderr();
    remove_unfinished_backup(*private_file_system(), world.path());
    const std::string console = captured_stderr();

    EXPECT_EQ(fs::exists(hidden), each.made && !each.removed);
    EXPECT_FALSE(fs::exists(world.path() / kBackupRecord));
    const std::string line = "AVISO: removida a pasta " + hidden.string() + " de uma cópia de segurança interrompida";
    EXPECT_EQ(console.find(line) != std::string::npos, each.removed) << console;
  }
}

}  // namespace
}  // namespace quorv

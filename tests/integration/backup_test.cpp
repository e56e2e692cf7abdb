// quorvctl backup against the real server: a copy taken while several game
// servers keep saving holds every save acknowledged before it began, each
// account from one save, and starts as a server of its own that `check`
// passes; the archive unpacks to the same; a backup that cannot be made, or
// that a stop or a kill cuts short, leaves nothing that looks like one.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/account_requests.h"
#include "support/ctl_process.h"
#include "support/sample_account.h"
#include "support/save_rounds.h"
#include "support/scratch_dir.h"
#include "records/layout.h"
#include "wire/opcodes.h"

namespace quorv::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kConnections = 3;
constexpr int kAccountsEach = 4;
// Rounds far above the sample accounts' own cash and gold, so a save that
// never reached the files cannot pass for one that did.
constexpr std::int32_t kRoundBase = 1'000'000;
constexpr std::int32_t kFirstRounds = kRoundBase + 3;
constexpr std::int32_t kLastRound = kRoundBase + 1'000'000;  // far more than a backup's time allows

std::string name_of(int connection, int n) { return "BACKUP" + std::to_string(connection) + "X" + std::to_string(n); }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

bool has_own_temporary(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with(".quorv-")) return true;
  }
  return false;
}

// A world of a few accounts, logged in on one game-server connection each.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int c = 0; c < kConnections; ++c) {
      for (int n = 0; n < kAccountsEach; ++n) {
        Account account = sample_account(name_of(c, n), static_cast<std::uint32_t>(c * kAccountsEach + n + 1));
        account.password.set("pw");
        put_account(server_, account);
        accounts_[c].push_back(account);
      }
    }
    ASSERT_TRUE(server_.start_and_wait()) << server_.stderr_text();
    for (int c = 0; c < kConnections; ++c) {
      clients_[c] = connect_open(server_);
      ASSERT_TRUE(clients_[c]);
      for (int n = 0; n < kAccountsEach; ++n) {
        const auto id = static_cast<std::uint16_t>(n);
        ASSERT_FALSE(exchange(*clients_[c], opcode::AccountLogin, id, login_body(name_of(c, n), "pw")).empty());
        ASSERT_FALSE(exchange(*clients_[c], opcode::CharacterLogin, id, character_login_body(0)).empty());
      }
    }
  }

  // One round of saves on a connection, then its acknowledgement.
  bool save_round(int c, std::int32_t round) {
    for (int n = 0; n < kAccountsEach; ++n) {
      if (!send_round_save(*clients_[c], static_cast<std::uint16_t>(n), accounts_[c][n], round)) return false;
    }
    return acknowledged(*clients_[c], fmt::format("ack-{}-{}", c, round));
  }

  CtlRun ctl(const std::vector<std::string>& args) { return run_quorvctl(server_.work_dir(), args, {}, 120s); }

  // Once the saves stop, the live server's checkpoints bring every file up
  // to date: the pause a backup took is over.
  bool checkpoints_catch_up() {
    for (int tries = 0; tries < 100; ++tries) {
      if (contains(ctl({"status"}).out, "registros do diário ainda por gravar nos arquivos: 0\n")) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  void expect_starts_and_checks(ServerProcess& restored) {
    // Its own port: the copy's serverip.txt names the live server's.
    restored.write_file("serverip.txt", "Porta=" + std::to_string(restored.port()) + "\n");
    ASSERT_TRUE(restored.start_and_wait()) << restored.stderr_text();
    const CtlRun status = run_quorvctl(restored.work_dir(), {"status"});
    EXPECT_TRUE(contains(status.out, "registros recuperados na partida: 0")) << status.out;
    const CtlRun check = run_quorvctl(restored.work_dir(), {"check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_TRUE(contains(check.out, std::to_string(kConnections * kAccountsEach) + " conta(s)")) << check.out;
  }

  ServerProcess server_;
  std::array<std::vector<Account>, kConnections> accounts_;
  std::array<std::unique_ptr<GameClient>, kConnections> clients_;
};

TEST_F(BackupTest, TakenDuringASaveStormHoldsEveryAcknowledgedSaveAndStarts) {
  for (std::int32_t round = kRoundBase + 1; round <= kFirstRounds; ++round) {
    for (int c = 0; c < kConnections; ++c) ASSERT_TRUE(save_round(c, round));
  }
  std::array<std::atomic<std::int32_t>, kConnections> acked{};
  std::atomic<bool> stop = false;
  std::vector<std::thread> storm;
  for (int c = 0; c < kConnections; ++c) {
    acked[c] = kFirstRounds;
    storm.emplace_back([&, c] {
      for (std::int32_t round = kFirstRounds + 1; round <= kLastRound && !stop; ++round) {
        if (!save_round(c, round)) return;
        acked[c] = round;
      }
    });
  }
  // Let the storm run, so the copy meets saves the journal still owes.
  std::this_thread::sleep_for(300ms);
  std::array<std::int32_t, kConnections> before{};
  for (int c = 0; c < kConnections; ++c) before[c] = acked[c];

  ServerProcess restored;
  const CtlRun run = ctl({"backup", restored.work_dir().string()});
  const std::array<std::int32_t, kConnections> during = {acked[0].load(), acked[1].load(), acked[2].load()};
  std::this_thread::sleep_for(300ms);
  stop = true;
  for (std::thread& thread : storm) thread.join();

  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "cópia de segurança completa em")) << run.out;
  EXPECT_TRUE(contains(run.out, std::to_string(kConnections * kAccountsEach) + " contas")) << run.out;
  for (int c = 0; c < kConnections; ++c) {
    EXPECT_GT(acked[c], during[c]) << "saves are no longer acknowledged after the backup";
  }
  const fs::path copy = restored.work_dir();
  EXPECT_TRUE(fs::exists(copy / "quorvd-backup.txt"));
  EXPECT_FALSE(fs::exists(copy / "journal.bin")) << "the copy must start without recovery";
  EXPECT_FALSE(fs::exists(copy / "quorvd.log"));
  EXPECT_FALSE(has_own_temporary(copy));
  EXPECT_EQ(fs::status(copy / "account").permissions() & fs::perms::others_all, fs::perms::none);
  for (int c = 0; c < kConnections; ++c) {
    for (int n = 0; n < kAccountsEach; ++n) {
      SCOPED_TRACE(name_of(c, n));
      const StoredRound stored = stored_round(copy / "account/B" / name_of(c, n));
      EXPECT_GE(stored.cash, before[c]) << "a save acknowledged before the backup is missing";
      EXPECT_LE(stored.cash, during[c] + 1) << "a save made after the backup ended is in it";
      EXPECT_EQ(stored.characterGold, stored.cash) << "Account.bin and Chars/0.bin come from two saves";
      EXPECT_EQ(stored.accountGold, stored.cash);
    }
  }
  EXPECT_TRUE(checkpoints_catch_up());
  expect_starts_and_checks(restored);
  EXPECT_TRUE(server_.wait_for_log("console operação=\"backup\"")) << server_.log_text();
}

TEST_F(BackupTest, ArchiveUnpacksToAWorldThatStarts) {
  for (int c = 0; c < kConnections; ++c) ASSERT_TRUE(save_round(c, kRoundBase + 7));
  struct Case {
    std::string_view name;
    std::string_view program;
  };
  for (const Case& each : {Case{"world.tar.gz", "gzip"}, Case{"world.tar.zst", "zstd"}}) {
    SCOPED_TRACE(each.name);
    if (std::system(("command -v " + std::string(each.program) + " >/dev/null").c_str()) != 0) continue;
    ScratchDir out;
    // Root writing into another user's folder leaves that user's archive.
    constexpr uid_t kFolderOwner = 65534;
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
      ASSERT_EQ(::chown(out.path().c_str(), kFolderOwner, kFolderOwner), 0);
    }
    const fs::path archive = out.path() / std::string(each.name);
    const CtlRun run = ctl({"backup", "--archive", archive.string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    struct stat archived {};
    ASSERT_EQ(::stat(archive.c_str(), &archived), 0);
    EXPECT_EQ(archived.st_uid, as_root ? kFolderOwner : ::geteuid());
    EXPECT_TRUE(contains(run.out, "cópia de segurança completa em " + archive.string() + ": 12 contas")) << run.out;
    EXPECT_TRUE(contains(run.out, "bytes, empacotado em ")) << run.out;
    // The audit line names the archive, not the folder the copy waited in.
    EXPECT_TRUE(server_.wait_for_log("console operação=\"backup\" arquivo=" + archive.string() + " uid="))
        << server_.log_text();
    EXPECT_EQ(fs::status(archive).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    // Only the archive is left beside it.
    EXPECT_EQ(folder_listing(out.path()), std::set<std::string>{std::string(each.name)});

    ServerProcess restored;
    const std::string unpack = "tar -xf '" + archive.string() + "' -C '" + restored.work_dir().string() +
                               "' --strip-components=1";
    ASSERT_EQ(std::system(unpack.c_str()), 0);
    EXPECT_TRUE(fs::exists(restored.work_dir() / "quorvd-backup.txt"));
    const StoredRound stored = stored_round(restored.work_dir() / "account/B" / name_of(1, 2));
    EXPECT_EQ(stored.cash, kRoundBase + 7);
    expect_starts_and_checks(restored);
  }
}

TEST_F(BackupTest, RefusedTargetsLeaveNothingBehind) {
  ScratchDir out;
  out.write("taken/notes.txt", "mine");
  struct Case {
    std::string target;
    std::string_view why;
  };
  const Case cases[] = {
      {(out.path() / "taken").string(), "não está vazia"},
      {(out.path() / "taken/notes.txt").string(), "não é uma pasta"},
      {(server_.work_dir() / "account/inside").string(), "que a cópia inclui"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.target);
    const CtlRun run = ctl({"backup", each.target});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, each.why)) << run.err;
    // Refused backups are audited as well.
    EXPECT_TRUE(server_.wait_for_log("WARN console operação=\"backup\" pasta=" + each.target + " uid=" +
                                     std::to_string(::getuid()) + " resultado=recusado motivo="))
        << server_.log_text();
  }
  EXPECT_EQ(folder_listing(out.path()), (std::set<std::string>{"taken", "taken/notes.txt"}));
  EXPECT_FALSE(fs::exists(server_.work_dir() / "account/inside"));
  const CtlRun usage = ctl({"backup"});
  EXPECT_EQ(usage.status, 2);
}

// A folder the server's user may not look into is not "not a folder".
TEST_F(BackupTest, AFolderTheServerCannotLookIntoIsSaidSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root looks into any folder: mode 0000 stops no one";
  ScratchDir out;
  fs::create_directories(out.path() / "closed");
  fs::permissions(out.path() / "closed", fs::perms::none);
  const CtlRun run = ctl({"backup", (out.path() / "closed/nope").string()});
  fs::permissions(out.path() / "closed", fs::perms::owner_all);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "o usuário do servidor não consegue examinar o caminho")) << run.err;
  EXPECT_FALSE(contains(run.err, "não é uma pasta")) << run.err;
}

// A file system too small for the copy: only where a small tmpfs can be
// mounted (as root).
TEST_F(BackupTest, FullFileSystemFailsCleanly) {
  ScratchDir out;
  const fs::path small = out.path() / "small";
  fs::create_directory(small);
  if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
  }
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{small};
  const CtlRun run = ctl({"backup", (small / "copy").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "cópia de segurança falhou")) << run.err;
  EXPECT_TRUE(contains(run.err, "No space left on device")) << run.err;
  EXPECT_TRUE(folder_listing(small).empty()) << "a failed backup left files behind";
  // The live world goes on saving and checkpointing.
  for (int c = 0; c < kConnections; ++c) ASSERT_TRUE(save_round(c, kRoundBase + 9));
  EXPECT_TRUE(checkpoints_catch_up());
}

// A world large enough that its backup takes a while: a stop that comes
// during it ends the server in order and leaves no hidden folder and no
// record of one; what is named DIR, if anything, is a finished backup.
TEST(BackupStop, StopDuringABackupLeavesNoHiddenFolder) {
  ServerProcess server;
  // Laid down by hand: the store would flush every file.
  const std::vector<std::uint8_t> image = encode_account(sample_account("BULK", 1));
  for (int n = 0; n < 2000; ++n) {
    const fs::path folder = fs::path("account/B") / ("BULK" + std::to_string(n));
    server.write_file(folder / "Account.bin", std::string(image.begin(), image.end()));
    for (int slot = 0; slot < 4; ++slot) {
      server.write_file(folder / "Chars" / (std::to_string(slot) + ".bin"), std::string(1892, '\0'));
    }
  }
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  ScratchDir out;
  const fs::path target = out.path() / "copy";
  const fs::path hidden = out.path() / ".quorv-backup-copy";
  CtlRun run;
  std::thread backup([&] { run = run_quorvctl(server.work_dir(), {"backup", target.string()}, {}, 120s); });
  for (int tries = 0; tries < 20000 && !fs::exists(hidden) && !fs::exists(target); ++tries) {
    std::this_thread::sleep_for(500us);
  }
  ASSERT_TRUE(server.send_signal(SIGTERM));
  EXPECT_EQ(server.wait_for_exit(), 0) << server.stderr_text();
  backup.join();

  EXPECT_FALSE(fs::exists(hidden));
  EXPECT_FALSE(fs::exists(server.work_dir() / ".quorv-running-backup"));
  // The stop may end the server before the backup's answer is out.
  if (fs::exists(target)) {
    EXPECT_TRUE(fs::exists(target / "quorvd-backup.txt")) << run.out << run.err;
  } else {
    EXPECT_NE(run.status, 0) << run.out << run.err;
  }
}

// What a backup killed with the server (kill -9) leaves: its record in the
// working folder and the hidden folder beside DIR. The next start removes
// the folder and says so.
TEST(BackupStop, StartRemovesTheHiddenFolderOfAKilledBackup) {
  ServerProcess server;
  ScratchDir out;
  const fs::path hidden = out.path() / ".quorv-backup-today";
  out.write(".quorv-backup-today/account/B/BOB/Account.bin", "partial");
  server.write_file(".quorv-running-backup", hidden.string() + "\n");
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();

  EXPECT_TRUE(contains(server.stderr_text(),
                       "AVISO: removida a pasta " + hidden.string() + " de uma cópia de segurança interrompida\n"))
      << server.stderr_text();
  EXPECT_FALSE(fs::exists(hidden));
  EXPECT_FALSE(fs::exists(server.work_dir() / ".quorv-running-backup"));
  EXPECT_TRUE(folder_listing(out.path()).empty());
}

}  // namespace
}  // namespace quorv::testing

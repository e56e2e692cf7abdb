// The save journal: its record format, group-committed saves, and what
// start-up recovery makes of a process killed at any step.
#include <gtest/gtest.h>

#include <sodium.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "records/layout.h"
#include "store/journal_format.h"
#include "store/store.h"
#include "support/faulty_file_system.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

std::string bytes_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Every name of ours a kill could leave below the working directory.
std::vector<std::string> leftovers(const ScratchDir& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with(".quorv-")) found.push_back(entry.path().string());
  }
  return found;
}

// The real files, but every wait for the disk blocks until the test opens
// the gate: whatever runs meanwhile did not wait for a flush.
class GatedFileSystem final : public FileSystem {
 public:
  void open() {
    {
      std::lock_guard guard(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

  bool create_folders(const Path& folder) override { return real_->create_folders(folder); }
  bool write_file(const Path& file, std::string_view data, Flush flush) override {
    return real_->write_file(file, data, Flush::kNo) && passes(flush);
  }
  bool append_file(const Path& file, std::string_view data, Flush flush) override {
    return real_->append_file(file, data, Flush::kNo) && passes(flush);
  }
  bool rename(const Path& from, const Path& to) override { return real_->rename(from, to); }
  bool link(const Path& from, const Path& to) override { return real_->link(from, to); }
  Result<void> copy_file(const Path& from, const Path& to) override { return real_->copy_file(from, to); }
  bool remove(const Path& file) override { return real_->remove(file); }
  Result<std::string> read_file(const Path& file) override { return real_->read_file(file); }
  Result<std::string> read_large_file(const Path& file) override { return real_->read_large_file(file); }
  EntryKind kind(const Path& path) override { return real_->kind(path); }
  bool flush_folder(const Path&) override { return passes(Flush::kYes); }
  bool flush_file(const Path&) override { return passes(Flush::kYes); }

 private:
  bool passes(Flush flush) {
    if (flush == Flush::kNo) return true;
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
    return true;
  }

  std::shared_ptr<FileSystem> real_ = private_file_system();
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

JournalItem account_item(const Account& account) {
  return {JournalItem::Kind::kAccount, account.username.text(), bytes_of(encode_account(account))};
}

// The format of the journal before it had a header: one account image per
// record, the same length and checksum around it.
std::string old_format_record(const std::string& payload) {
  std::array<unsigned char, crypto_generichash_BYTES_MIN> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(payload.data()),
                     payload.size(), nullptr, 0);
  std::string record;
  for (int i = 0; i < 4; ++i) record.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
  record.append(reinterpret_cast<const char*>(hash.data()), 8);
  return record + payload;
}

const std::vector<JournalBatch> kBatches = {
    {account_item(sample_account("ann", 1)), {JournalItem::Kind::kPrivateFile, "char/H/Hero", "ann"}},
    {{JournalItem::Kind::kRemoval, "char/G/Gone", ""}, {JournalItem::Kind::kSharedFile, "Config.txt", "x"}},
    {{JournalItem::Kind::kImportDone, "ImportCash/a.txt", import_done_data(content_digest("a 5"), "")}},
};

std::string journal_of(const std::vector<JournalBatch>& batches) {
  std::string journal = journal_file_header();
  for (const JournalBatch& batch : batches) journal += journal_entry(batch);
  return journal;
}

TEST(JournalFormat, WholeEntriesReadBackAndOnlyATornLastEntryIsDropped) {
  const std::string journal = journal_of(kBatches);
  const JournalScan whole = scan_journal(journal);
  EXPECT_EQ(whole.batches, kBatches);
  EXPECT_EQ(whole.wholeBytes, journal.size());
  EXPECT_EQ(whole.tornBytes, 0u);
  EXPECT_FALSE(whole.damageAt);

  // A write cut short anywhere in the last entry drops that entry alone.
  const std::size_t before_last = journal_of({kBatches[0], kBatches[1]}).size();
  for (std::size_t cut = before_last + 1; cut < journal.size(); ++cut) {
    const JournalScan scan = scan_journal(std::string_view(journal).substr(0, cut));
    ASSERT_EQ(scan.batches.size(), 2u) << cut;
    EXPECT_EQ(scan.tornBytes, cut - before_last) << cut;
    EXPECT_FALSE(scan.damageAt) << cut;
  }
}

// Damage with whole entries after it is no tear: nothing may be dropped
// without the operator's say, and a salvage keeps what follows.
TEST(JournalFormat, DamageBeforeWholeEntriesIsReportedWithItsOffset) {
  const std::string journal = journal_of(kBatches);
  const std::size_t second = journal_of({kBatches[0]}).size();
  std::string damaged = journal;
  damaged[second + 20] = static_cast<char>(damaged[second + 20] ^ 0x40);
  const JournalScan scan = scan_journal(damaged);
  EXPECT_EQ(scan.batches, std::vector<JournalBatch>{kBatches[0]});
  ASSERT_TRUE(scan.damageAt);
  EXPECT_EQ(*scan.damageAt, second);
  EXPECT_EQ(scan.afterDamage, std::vector<JournalBatch>{kBatches[2]});

  // A record whose checksum is right but whose content is not ours (an
  // account image of the wrong size, a path out of the folder) is damage
  // too, never applied.
  for (const JournalItem& bad : {JournalItem{JournalItem::Kind::kAccount, "bob", std::string(100, 'x')},
                                 JournalItem{JournalItem::Kind::kPrivateFile, "../etc/passwd", "x"},
                                 JournalItem{JournalItem::Kind::kPrivateFile, "/etc/passwd", "x"},
                                 JournalItem{static_cast<JournalItem::Kind>(9), "x", "x"}}) {
    const JournalScan odd = scan_journal(journal_of({{bad}, kBatches[0]}));
    EXPECT_TRUE(odd.batches.empty()) << bad.key;
    EXPECT_TRUE(odd.damageAt) << bad.key;
  }
}

TEST(JournalFormat, ForeignHeadersAreDamageAndTheOldFormatIsRead) {
  EXPECT_TRUE(scan_journal("not a journal at all").damageAt);
  std::string newer = journal_of(kBatches);
  newer[8] = 3;  // a later format version
  EXPECT_TRUE(scan_journal(newer).damageAt);
  EXPECT_FALSE(scan_journal("").damageAt);

  const std::string image = bytes_of(encode_account(sample_account("bob", 2)));
  const JournalScan old = scan_journal(old_format_record(image) + old_format_record(image).substr(0, 50));
  ASSERT_EQ(old.batches.size(), 1u);
  EXPECT_EQ(old.batches[0], JournalBatch{account_item(sample_account("bob", 2))});
  EXPECT_EQ(old.tornBytes, 50u);
}

TEST(JournaledStore, LoadsSeeTheNewestSaveAndBatchesShareFlushes) {
  ScratchDir dir;
  AccountStore store(dir.path());
  constexpr int kSaves = 200;
  for (int n = 1; n <= kSaves; ++n) {
    ASSERT_TRUE(store.save_account(sample_account(n % 2 ? "ann" : "bob", static_cast<std::uint32_t>(n))));
    // Handed over, maybe not written: a load finds it all the same.
    EXPECT_EQ(store.load_account(n % 2 ? "ann" : "bob").value(), sample_account(n % 2 ? "ann" : "bob", n));
  }
  store.make_durable();
  EXPECT_EQ(store.counters().savesDurable.load(), static_cast<std::uint64_t>(kSaves));
  EXPECT_GE(store.counters().batches.load(), 1u);
  EXPECT_LE(store.counters().batches.load(), static_cast<std::uint64_t>(kSaves));
  // A reader beside the store finds the newest saves once they are durable,
  // in the journal until a checkpoint has written them into the files.
  EXPECT_EQ(AccountStore(dir.path()).peek_account("ann").value(), sample_account("ann", kSaves - 1));
  EXPECT_EQ(AccountStore(dir.path()).peek_account("bob").value(), sample_account("bob", kSaves));
  EXPECT_TRUE(leftovers(dir).empty());

  // An orderly stop leaves everything in the account files alone.
  ASSERT_TRUE(store.write_all_to_files());
  EXPECT_EQ(dir.read(std::string(kJournalFile)), journal_file_header());
  EXPECT_EQ(AccountStore(dir.path()).load_account("ann").value(), sample_account("ann", kSaves - 1));
  EXPECT_EQ(AccountStore(dir.path()).load_account("bob").value(), sample_account("bob", kSaves));
}

// What a request does under the state lock never waits for the disk: with
// every flush held back, saves, name claims, exports and seals still return,
// later reads see them, and the request learns what its replies wait for.
TEST(JournaledStore, RequestsNeverWaitForTheDiskAndSeeTheirOwnChanges) {
  ScratchDir dir;
  ASSERT_TRUE(AccountStore(dir.path()).register_character_name("old", "Gone"));
  ASSERT_TRUE(AccountStore(dir.path()).save_account(sample_account("ann", 1)));
  auto gate = std::make_shared<GatedFileSystem>();
  AccountStore store(dir.path(), gate);

  auto request = std::async(std::launch::async, [&] {
    store.start_request();
    EXPECT_TRUE(store.save_account(sample_account("bob", 2)));
    EXPECT_TRUE(store.register_character_name("bob", "Hero"));
    EXPECT_FALSE(store.register_character_name("eve", "Hero")) << "claimed, though not yet on disk";
    store.unregister_character_name("Gone", "old");
    EXPECT_TRUE(store.register_character_name("eve", "Gone")) << "freed, though not yet on disk";
    store.export_account(sample_account("bob", 2), 1);
    store.save_seal(7, Seal{});
    const std::uint64_t wrote = store.finish_request();
    EXPECT_GT(wrote, 0u);

    store.start_request();
    EXPECT_EQ(store.load_account("bob").value(), sample_account("bob", 2));
    const std::uint64_t read = store.finish_request();
    EXPECT_GT(read, 0u) << "a read of what is not yet durable is waited for";
    EXPECT_LE(read, wrote);
  });
  ASSERT_EQ(request.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a request waited for a flush";
  request.get();

  gate->open();
  ASSERT_TRUE(store.write_all_to_files());
  EXPECT_EQ(dir.read("char/H/Hero"), std::string("bob").append(13, '\0'));
  EXPECT_EQ(dir.read("char/G/Gone"), std::string("eve").append(13, '\0'));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "export/account1/bob"));
  EXPECT_TRUE(store.load_seal(7));
  EXPECT_EQ(AccountStore(dir.path()).peek_account("bob").value(), sample_account("bob", 2));

  // A load of what is in the files alone waits for nothing.
  store.start_request();
  EXPECT_EQ(store.load_account("ann").value(), sample_account("ann", 1));
  EXPECT_EQ(store.finish_request(), 0u);
}

TEST(JournaledStore, RecoveryWithNothingToDoWritesNothing) {
  ScratchDir dir;
  dir.write("account/B/bob/Account.bin", bytes_of(encode_account(sample_account("bob", 1))));
  auto fs = FaultyFileSystem::passing();
  EXPECT_EQ(AccountStore(dir.path(), fs).open()->records, 0u);
  for (const std::string& step : fs->log()) {
    EXPECT_TRUE(step.starts_with("read ") || step.starts_with("kind ")) << step;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kJournalFile));
}

// A kill at any step of a journaled save, of the writes after it and of the
// checkpoint: the next start finds the old or the new account whole, the
// new one whenever its journal record was written, and no temporary.
TEST(JournaledStore, KillAtAnyStepRecoversTheOldOrTheNewAccountWhole) {
  const Account old_account = sample_account("bob", 1);
  const Account new_account = sample_account("bob", 2);
  const auto prepare = [&](const ScratchDir& dir) {
    AccountStore plain(dir.path());
    ASSERT_TRUE(plain.save_account(old_account));
  };
  const auto save_journaled = [&](const ScratchDir& dir, std::shared_ptr<FaultyFileSystem> fs) {
    AccountStore store(dir.path(), fs);
      ASSERT_TRUE(store.save_account(new_account));
  };  // the writer writes and checkpoints as the store goes; a dead one gives up

  ScratchDir probe;
  prepare(probe);
  auto counting = FaultyFileSystem::passing();
  save_journaled(probe, counting);
  const int steps = counting->steps();
  const std::optional<int> append = counting->first_step("append");
  ASSERT_TRUE(append);
  ASSERT_TRUE(counting->first_step("flush_file")) << "the checkpoint's steps are among those killed";

  for (int stop = 0; stop <= steps; ++stop) {
    SCOPED_TRACE(::testing::Message() << "killed before step " << stop << " of " << steps);
    ScratchDir dir;
    prepare(dir);
    save_journaled(dir, FaultyFileSystem::stopping_from(stop));
    AccountStore restarted(dir.path());
    ASSERT_TRUE(restarted.open());
    const Result<Account> loaded = restarted.load_account("bob");
    ASSERT_TRUE(loaded);
    if (stop > *append) {
      EXPECT_EQ(*loaded, new_account);
    } else {
      EXPECT_TRUE(*loaded == old_account || *loaded == new_account);
    }
    EXPECT_TRUE(leftovers(dir).empty());
  }
}

// Records written and then torn off by a crash: recovery replays the whole
// ones, drops the tail, and says how many it wrote.
TEST(JournaledStore, RecoveryReplaysWholeRecordsAndDropsATornTail) {
  ScratchDir dir;
  ASSERT_TRUE(AccountStore(dir.path()).save_account(sample_account("bob", 1)));
  std::string journal = journal_of({{account_item(sample_account("bob", 2))}, {account_item(sample_account("bob", 3))}});
  journal += journal_entry({account_item(sample_account("bob", 4))}).substr(0, 100);
  dir.write(std::string(kJournalFile), journal);
  // A kill also left temporaries of a single-file write and of an account.
  dir.write("seal/.quorv-tmp-0123", "half");
  dir.write("account/B/bob/.quorv-new-Chars-2.bin", "half");

  AccountStore store(dir.path());
  const Result<Recovery> recovery = store.open();
  EXPECT_EQ(recovery->records, 2u);
  EXPECT_EQ(recovery->tornBytes, 100u);
  EXPECT_EQ(store.counters().recoveredRecords.load(), 2u);
  EXPECT_EQ(store.load_account("bob").value(), sample_account("bob", 3));
  EXPECT_EQ(dir.read(std::string(kJournalFile)), journal_file_header());
  EXPECT_TRUE(leftovers(dir).empty());
}

// Older versions committed an account's five files with a marker and
// temporaries in its folder: a save they committed before a kill is
// completed at start-up, one they had not committed is dropped.
TEST(JournaledStore, StartUpCompletesASaveAnOlderVersionCommittedAndDropsAnUncommittedOne) {
  ScratchDir dir;
  const Account before = sample_account("bob", 1);
  const Account committed = sample_account("bob", 2);
  const auto lay_down = [&](const std::string& folder, const Account& account) {
    dir.write(folder + "/Account.bin", bytes_of(encode_account(account)));
    for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
      dir.write(folder + "/Chars/" + std::to_string(slot) + ".bin", bytes_of(encode_player(account.characters[slot])));
    }
  };
  lay_down("account/B/bob", before);
  lay_down("account/A/ann", sample_account("ann", 1));
  const auto temporaries = [&](const std::string& folder, const Account& account) {
    dir.write(folder + "/.quorv-new-Account.bin", bytes_of(encode_account(account)));
    for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
      dir.write(folder + "/.quorv-new-Chars-" + std::to_string(slot) + ".bin",
                bytes_of(encode_player(account.characters[slot])));
    }
  };
  temporaries("account/B/bob", committed);
  dir.write("account/B/bob/.quorv-commit", "");
  temporaries("account/A/ann", sample_account("ann", 9));  // no marker: never committed

  AccountStore store(dir.path());
  ASSERT_TRUE(store.open());
  EXPECT_EQ(store.load_account("bob").value(), committed);
  EXPECT_EQ(store.load_account("ann").value(), sample_account("ann", 1));
  EXPECT_TRUE(leftovers(dir).empty());
}

// A journal that is there but cannot be read holds saves found nowhere else:
// recovery says why and changes nothing, so the server can refuse to start
// instead of losing them or replaying them later over newer saves.
TEST(JournaledStore, UnreadableJournalStopsRecoveryAndChangesNothing) {
  ScratchDir dir;
  ASSERT_TRUE(AccountStore(dir.path()).save_account(sample_account("bob", 1)));
  std::filesystem::remove(dir.path() / kJournalFile);
  std::filesystem::create_directories(dir.path() / kJournalFile);
  dir.write("seal/.quorv-tmp-0123", "half");

  const Result<Recovery> recovered = AccountStore(dir.path()).open();
  ASSERT_TRUE(recovered.failed());
  EXPECT_FALSE(recovered.reason().empty());
  EXPECT_EQ(leftovers(dir).size(), 1u) << "nothing is cleaned up either";
  std::filesystem::remove(dir.path() / kJournalFile);
  EXPECT_EQ(AccountStore(dir.path()).load_account("bob").value(), sample_account("bob", 1));
}

}  // namespace
}  // namespace quorv

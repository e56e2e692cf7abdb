// The save journal: its record format, group-committed saves, and what
// start-up recovery makes of a process killed at any step.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "records/layout.h"
#include "store/journal_format.h"
#include "store/journal_reader.h"
#include "store/journal_scanner.h"
#include "store/store.h"
#include "support/faulty_file_system.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"
#include "support/forwarding_file_system.h"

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
class GatedFileSystem final : public ForwardingFileSystem {
 public:
  void open() {
    {
      std::lock_guard guard(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

  Result<void> write_file(const Path& file, std::string_view data, Flush flush) override {
    Result<void> written = real().write_file(file, data, Flush::kNo);
    if (written.is_ok()) pass(flush);
    return written;
  }
  Result<void> append_file(const Path& file, std::string_view data, Flush flush) override {
    Result<void> written = real().append_file(file, data, Flush::kNo);
    if (written.is_ok()) pass(flush);
    return written;
  }
  Result<void> flush_folder(const Path&) override {
    pass(Flush::kYes);
    return Result<void>::ok();
  }
  Result<void> flush_file(const Path&) override {
    pass(Flush::kYes);
    return Result<void>::ok();
  }

 private:
  void pass(Flush flush) {
    if (flush == Flush::kNo) return;
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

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

// Each piece as "kind offset+size", an entry's batch compared apart.
std::string piece_text(const JournalPiece& piece) {
  static constexpr const char* kNames[] = {"header", "newer", "entry", "damage", "torn"};
  std::string text = std::string(kNames[static_cast<int>(piece.kind)]) + " " + std::to_string(piece.offset) + "+" +
                     std::to_string(piece.size);
  if (piece.kind == JournalPiece::Kind::kNewer) text += " v" + std::to_string(piece.version);
  return text;
}

struct Pieces {
  std::vector<std::string> texts;
  std::vector<JournalBatch> batches;  // of the entries, in order
};

// The journal `bytes`, read back through the file seam a piece at a time.
Pieces pieces_of(std::string_view bytes) {
  ScratchDir dir;
  dir.write(std::string(kJournalFile), bytes);
  JournalScanner scanner(*posix_file_system(), dir.path() / kJournalFile);
  Pieces pieces;
  for (Result<JournalPiece> piece = scanner.next(); piece; piece = scanner.next()) {
    pieces.texts.push_back(piece_text(*piece));
    if (piece->kind == JournalPiece::Kind::kEntry) pieces.batches.push_back(piece->batch);
  }
  return pieces;
}

std::string flipped(std::string bytes, std::size_t at, char bits = 0x10) {
  bytes.at(at) = static_cast<char>(bytes.at(at) ^ bits);
  return bytes;
}

std::string with_version(std::string journal, std::uint32_t version) {
  for (int i = 0; i < 4; ++i) journal[8 + i] = static_cast<char>((version >> (8 * i)) & 0xFF);
  return journal;
}

const std::vector<JournalBatch> kFive = {
    kBatches[0], kBatches[1], kBatches[2], {account_item(sample_account("ann", 2))},
    {{JournalItem::Kind::kSharedFile, "guilds.txt", "g"}},
};

// Offsets of the entries of journal_of(batches), and the end.
std::vector<std::size_t> entry_offsets(const std::vector<JournalBatch>& batches) {
  std::vector<std::size_t> offsets{kJournalFileHeader};
  for (const JournalBatch& batch : batches) offsets.push_back(offsets.back() + journal_entry(batch).size());
  return offsets;
}

std::string entry_text(const std::vector<std::size_t>& at, std::size_t index) {
  return "entry " + std::to_string(at[index]) + "+" + std::to_string(at[index + 1] - at[index]);
}

// Every stretch comes back with its true offset: whole entries wherever
// the damage lies (found again by framing and checksum), damage as damage
// also when it is the last entry, and only an entry that runs past the end
// with nothing whole after it as a tear.
TEST(JournalScanner, FindsEveryWholeEntryAroundAnyDamage) {
  const std::string journal = journal_of(kFive);
  const std::vector<std::size_t> at = entry_offsets(kFive);
  const auto entries = [&](std::initializer_list<std::size_t> which) {
    std::vector<JournalBatch> batches;
    for (std::size_t i : which) batches.push_back(kFive[i]);
    return batches;
  };
  const auto damage = [&](std::size_t from, std::size_t to) {
    return "damage " + std::to_string(from) + "+" + std::to_string(to - from);
  };
  std::string long_length = journal;  // the second entry's length claims far past the end
  long_length[at[1] + 3] = 0x40;
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> texts;
    std::vector<JournalBatch> batches;
  };
  const std::vector<Case> cases = {
      {"whole", journal,
       {"header 0+16", entry_text(at, 0), entry_text(at, 1), entry_text(at, 2), entry_text(at, 3), entry_text(at, 4)},
       kFive},
      {"a flipped bit in one entry", flipped(journal, at[1] + 20),
       {"header 0+16", entry_text(at, 0), damage(at[1], at[2]), entry_text(at, 2), entry_text(at, 3), entry_text(at, 4)},
       entries({0, 2, 3, 4})},
      {"two damaged entries", flipped(flipped(journal, at[1] + 20), at[3] + 13),
       {"header 0+16", entry_text(at, 0), damage(at[1], at[2]), entry_text(at, 2), damage(at[3], at[4]),
        entry_text(at, 4)},
       entries({0, 2, 4})},
      {"a flipped bit in the last entry, whole length", flipped(journal, at[5] - 1),
       {"header 0+16", entry_text(at, 0), entry_text(at, 1), entry_text(at, 2), entry_text(at, 3),
        damage(at[4], at[5])},
       entries({0, 1, 2, 3})},
      {"a flipped bit in the last entry's checksum", flipped(journal, at[4] + 6),
       {"header 0+16", entry_text(at, 0), entry_text(at, 1), entry_text(at, 2), entry_text(at, 3),
        damage(at[4], at[5])},
       entries({0, 1, 2, 3})},
      {"a length running past the end", long_length,
       {"header 0+16", entry_text(at, 0), damage(at[1], at[2]), entry_text(at, 2), entry_text(at, 3), entry_text(at, 4)},
       entries({0, 2, 3, 4})},
      {"a flipped bit in the magic", flipped(journal, 2),
       {damage(0, 16), entry_text(at, 0), entry_text(at, 1), entry_text(at, 2), entry_text(at, 3), entry_text(at, 4)},
       kFive},
      {"a header's zero field not zero", flipped(journal, 14),
       {damage(0, 16), entry_text(at, 0), entry_text(at, 1), entry_text(at, 2), entry_text(at, 3), entry_text(at, 4)},
       kFive},
      {"a version far past ours", with_version(journal, kJournalVersion | 0x10000),
       {damage(0, 16), entry_text(at, 0), entry_text(at, 1), entry_text(at, 2), entry_text(at, 3), entry_text(at, 4)},
       kFive},
      {"a version older than ours", with_version(journal, 0),
       {damage(0, 16), entry_text(at, 0), entry_text(at, 1), entry_text(at, 2), entry_text(at, 3), entry_text(at, 4)},
       kFive},
      {"a newer version", with_version(journal, kJournalVersion + 1), {"newer 0+16 v3"}, {}},
      {"a header cut short", journal.substr(0, 5), {"torn 0+5"}, {}},
      {"nothing", "", {}, {}},
      {"not a journal at all", "not a journal at all", {"damage 0+20"}, {}},
  };
  for (const Case& c : cases) {
    const Pieces pieces = pieces_of(c.bytes);
    EXPECT_EQ(pieces.texts, c.texts) << c.name;
    EXPECT_EQ(pieces.batches, c.batches) << c.name;
  }
}

TEST(JournalScanner, OnlyAWriteCutShortIsATornTail) {
  const std::string journal = journal_of(kBatches);
  const std::vector<std::size_t> at = entry_offsets(kBatches);
  for (std::size_t cut = at[2] + 1; cut < journal.size(); ++cut) {
    const Pieces pieces = pieces_of(std::string_view(journal).substr(0, cut));
    const std::vector<std::string> expected = {"header 0+16", entry_text(at, 0), entry_text(at, 1),
                                               "torn " + std::to_string(at[2]) + "+" + std::to_string(cut - at[2])};
    EXPECT_EQ(pieces.texts, expected) << cut;
  }

  const std::string image = bytes_of(encode_account(sample_account("bob", 2)));
  const std::string old = old_format_record(image);
  const Pieces old_pieces = pieces_of(old + old.substr(0, 50));
  EXPECT_EQ(old_pieces.texts, (std::vector<std::string>{"entry 0+" + std::to_string(old.size()),
                                                        "torn " + std::to_string(old.size()) + "+50"}));
  EXPECT_EQ(old_pieces.batches, std::vector<JournalBatch>{{account_item(sample_account("bob", 2))}});
}

// A record whose checksum is right but whose content is not ours (an
// account image of the wrong size, a path out of the folder) is damage
// too, never applied.
TEST(JournalScanner, SoundChecksumsAroundForeignContentAreDamage) {
  for (const JournalItem& bad : {JournalItem{JournalItem::Kind::kAccount, "bob", std::string(100, 'x')},
                                 JournalItem{JournalItem::Kind::kPrivateFile, "../etc/passwd", "x"},
                                 JournalItem{JournalItem::Kind::kPrivateFile, "/etc/passwd", "x"},
                                 JournalItem{JournalItem::Kind::kRemoval, "char/G/Gone", "x"},
                                 JournalItem{JournalItem::Kind::kImportDone, "ImportCash/a.txt", "short"},
                                 JournalItem{static_cast<JournalItem::Kind>(9), "x", "x"}}) {
    const Pieces pieces = pieces_of(journal_of({{bad}, kBatches[0]}));
    EXPECT_EQ(pieces.batches, std::vector<JournalBatch>{kBatches[0]}) << bad.key;
    ASSERT_EQ(pieces.texts.size(), 3u) << bad.key;
    EXPECT_TRUE(pieces.texts[1].starts_with("damage 16+")) << bad.key;
  }
}

// The real files, remembering the longest piece read and whether any read
// took a file whole.
class ReadWatchingFileSystem final : public ForwardingFileSystem {
 public:
  Result<std::string> read_large_file(const Path& file) override {
    wholeReads.push_back(file);
    return real().read_large_file(file);
  }
  Result<std::string> read_range(const Path& file, std::uint64_t offset, std::size_t length) override {
    Result<std::string> read = real().read_range(file, offset, length);
    if (read) longestRead = std::max(longestRead, read->size());
    return read;
  }

  std::size_t longestRead = 0;
  std::vector<Path> wholeReads;

 private:
};

// A long journal of saves of a few accounts, files written and removed, and
// import marks, with one entry larger than any read of the window: what
// start-up takes from it is, item for item and in the order written, what
// replaying every entry leaves, while no read holds more than the window or
// the one entry.
TEST(JournalReader, KeepsTheNewestChangeOfEachKeyReadingAPieceAtATime) {
  std::vector<JournalBatch> batches;
  for (int n = 0; n < 600; ++n) {
    const std::string name = std::string(1, static_cast<char>('a' + n % 7)) + "nn";
    const std::string path = "char/H/Hero" + std::to_string(n % 5);
    JournalBatch batch{account_item(sample_account(name, n))};
    if (n % 3 == 0) batch.push_back({JournalItem::Kind::kPrivateFile, path, std::to_string(n)});
    if (n % 4 == 0) batch.push_back({JournalItem::Kind::kRemoval, path, ""});
    if (n % 50 == 0) {
      batch.push_back({JournalItem::Kind::kImportDone, "ImportCash/" + std::to_string(n) + ".txt",
                       import_done_data(content_digest(std::to_string(n)), "")});
    }
    batches.push_back(std::move(batch));
  }
  constexpr std::size_t kLarge = std::size_t{3} << 20;
  batches.insert(batches.begin() + 300,
                 JournalBatch{{JournalItem::Kind::kSharedFile, "Donate.txt", std::string(kLarge, 'd')}});
  ScratchDir dir;
  dir.write(std::string(kJournalFile), journal_of(batches));

  std::vector<JournalItem> replayed;  // every entry in order, each key's older change dropped
  std::size_t records = 0;
  for (const JournalBatch& batch : batches) {
    for (const JournalItem& item : batch) {
      std::erase_if(replayed, [&](const JournalItem& seen) { return change_key(seen) == change_key(item); });
      replayed.push_back(item);
      ++records;
    }
  }

  ReadWatchingFileSystem fs;
  const Result<JournalChanges> changes = read_journal_changes(fs, dir.path());
  ASSERT_TRUE(changes) << changes.reason();
  ASSERT_EQ(changes->batches.size(), 1u);
  EXPECT_TRUE(changes->batches[0] == replayed);
  EXPECT_EQ(changes->records, records);
  EXPECT_EQ(changes->tornBytes, 0u);
  EXPECT_TRUE(changes->appendable);
  EXPECT_TRUE(fs.wholeReads.empty());
  EXPECT_LE(fs.longestRead, journal_entry(batches[300]).size());
  EXPECT_GT(std::filesystem::file_size(dir.path() / kJournalFile), 2 * kLarge);

  // Start-up writes exactly that, and counts every record read.
  AccountStore store(dir.path());
  const Result<Recovery> recovery = store.open();
  ASSERT_TRUE(recovery) << recovery.reason();
  EXPECT_EQ(recovery->records, records);
  EXPECT_EQ(store.counters().recoveredRecords.load(), records);
  for (const JournalItem& item : replayed) {
    if (item.kind == JournalItem::Kind::kAccount) {
      EXPECT_EQ(store.load_account(item.key).value(), account_of(item));
    } else if (item.kind == JournalItem::Kind::kPrivateFile) {
      EXPECT_EQ(dir.read(item.key), item.data);
    } else if (item.kind == JournalItem::Kind::kRemoval) {
      EXPECT_FALSE(std::filesystem::exists(dir.path() / item.key));
    }
  }
  EXPECT_EQ(dir.read("Donate.txt").size(), kLarge);
}

// Start-up refuses damage, also a last entry of whole length whose checksum
// fails (flipped bits, not a write cut short), and a newer build's journal,
// and says why; a tear alone it drops.
TEST(JournalReader, StartUpRefusesDamageAndNewerJournalsAndDropsATear) {
  const std::string journal = journal_of(kBatches);
  const std::vector<std::size_t> at = entry_offsets(kBatches);
  struct Case {
    std::string name;
    std::string bytes;
    std::string reason;  // empty: read, with the tear dropped
  };
  const std::vector<Case> cases = {
      {"damage in the middle", flipped(journal, at[1] + 20), "registro danificado no byte " + std::to_string(at[1])},
      {"damage in the last entry", flipped(journal, at[3] - 1), "registro danificado no byte " + std::to_string(at[2])},
      {"a damaged header", flipped(journal, 0), "cabeçalho danificado no byte 0"},
      {"a newer build's", with_version(journal, kJournalVersion + 1), "versão mais nova do formato (3"},
      {"a tear", journal.substr(0, at[3] - 1), ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write(std::string(kJournalFile), c.bytes);
    const Result<JournalChanges> changes = read_journal_changes(*posix_file_system(), dir.path());
    if (c.reason.empty()) {
      ASSERT_TRUE(changes) << c.name << ": " << changes.reason();
      EXPECT_EQ(changes->tornBytes, at[3] - 1 - at[2]) << c.name;
      EXPECT_FALSE(changes->appendable) << c.name;
    } else {
      ASSERT_TRUE(changes.failed()) << c.name;
      EXPECT_NE(changes.reason().find(c.reason), std::string::npos) << c.name << ": " << changes.reason();
    }
  }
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

// quorvctl journal verify, show and salvage on damaged journals, and the
// owner of every file quorvctl writes into a working directory as root.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_system.h"
#include "records/layout.h"
#include "store/journal_format.h"
#include "store/journal_scanner.h"
#include "support/ctl_process.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"
#include "support/text_checks.h"

namespace quorv::testing {
namespace {

JournalItem account_item(std::string_view name, int tag) {
  const std::vector<std::uint8_t> image = encode_account(sample_account(name, tag));
  return {JournalItem::Kind::kAccount, std::string(name), std::string(image.begin(), image.end())};
}

// Two saves of ANN with others between them, so that replaying the older
// one last would lose the newer.
const std::vector<JournalBatch> kBatches = {
    {account_item("ANN", 1)},
    {account_item("BOB", 1), {JournalItem::Kind::kPrivateFile, "char/H/Hero", "BOB"}},
    {account_item("ANN", 2)},
    {{JournalItem::Kind::kRemoval, "char/G/Gone", ""}},
    {account_item("ANN", 3)},
    {account_item("CID", 1)},
};

struct Laid {
  std::string bytes;
  std::vector<std::size_t> offsets;  // of each entry
};

Laid lay_out() {
  Laid laid{journal_file_header(), {}};
  for (const JournalBatch& batch : kBatches) {
    laid.offsets.push_back(laid.bytes.size());
    laid.bytes += journal_entry(batch);
  }
  return laid;
}

std::string flipped(std::string bytes, std::size_t at) {
  bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x08);
  return bytes;
}

std::vector<JournalBatch> entries_in(const std::filesystem::path& journal) {
  JournalScanner scanner(*posix_file_system(), journal);
  std::vector<JournalBatch> batches;
  for (Result<JournalPiece> piece = scanner.next(); piece; piece = scanner.next()) {
    EXPECT_TRUE(piece->kind == JournalPiece::Kind::kHeader || piece->kind == JournalPiece::Kind::kEntry)
        << "the salvaged journal holds whole entries only";
    if (piece->kind == JournalPiece::Kind::kEntry) batches.push_back(piece->batch);
  }
  return batches;
}

// Whatever is damaged (the header, several entries, the last entry whole),
// the tools count and place every whole entry at its true offset and fail,
// and salvage keeps every one of them in file order, so the newest save of
// an account stays the newest.
TEST(JournalTools, EveryWholeRecordIsFoundPlacedAndKeptInOrder) {
  const Laid laid = lay_out();
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::size_t> damagedAt;  // offsets
    std::vector<std::size_t> lost;       // entries
  };
  const std::vector<Case> cases = {
      {"a flipped bit in the header", flipped(laid.bytes, 1), {0}, {}},
      {"two damaged records", flipped(flipped(laid.bytes, laid.offsets[1] + 30), laid.offsets[3] + 14),
       {laid.offsets[1], laid.offsets[3]}, {1, 3}},
      {"a length running past the end", flipped(laid.bytes, laid.offsets[3] + 3), {laid.offsets[3]}, {3}},
      {"a whole-length last record", flipped(laid.bytes, laid.bytes.size() - 1), {laid.offsets[5]}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write(std::string(kJournalFile), c.bytes);
    std::vector<JournalBatch> kept;
    for (std::size_t i = 0; i < kBatches.size(); ++i) {
      if (std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end()) kept.push_back(kBatches[i]);
    }
    std::size_t records = 0;
    for (const JournalBatch& batch : kept) records += batch.size();

    const CtlRun verify = run_quorvctl(dir.path(), {"journal", "verify"});
    EXPECT_EQ(verify.status, 1);
    EXPECT_TRUE(contains(verify.out, std::to_string(kept.size()) + " entrada(s) inteira(s) com " +
                                         std::to_string(records) + " registro(s)"))
        << verify.out;
    const CtlRun show = run_quorvctl(dir.path(), {"journal", "show"});
    EXPECT_EQ(show.status, 1);
    for (std::size_t at : c.damagedAt) {
      EXPECT_TRUE(contains(verify.out, "DANO no byte " + std::to_string(at) + ":")) << verify.out;
      EXPECT_TRUE(contains(show.out, "DANO no byte " + std::to_string(at) + ":")) << show.out;
    }
    for (std::size_t i = 0; i < kBatches.size(); ++i) {
      const bool listed = contains(show.out, "entrada no byte " + std::to_string(laid.offsets[i]) + ":");
      EXPECT_EQ(listed, std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end()) << i << "\n" << show.out;
    }

    const CtlRun salvage = run_quorvctl(dir.path(), {"journal", "salvage"});
    ASSERT_EQ(salvage.status, 0) << salvage.err;
    EXPECT_TRUE(contains(salvage.out, std::to_string(records) + " registro(s)")) << salvage.out;
    EXPECT_EQ(entries_in(dir.path() / kJournalFile), kept);
    EXPECT_EQ(run_quorvctl(dir.path(), {"journal", "verify"}).status, 0);
    bool original_kept = false;
    for (const std::string& file : dir.files()) {
      original_kept |= file.starts_with("journal.bin.danificado-") && dir.read(file) == c.bytes;
    }
    EXPECT_TRUE(original_kept);
  }
}

// A newer build's journal is not damage to mend: every command says what it
// is, fails, and salvage leaves it as it is.
TEST(JournalTools, ANewerFormatIsRefusedWithItsOwnLineAndLeftAlone) {
  std::string journal = lay_out().bytes;
  journal[8] = static_cast<char>(kJournalVersion + 1);
  ScratchDir dir;
  dir.write(std::string(kJournalFile), journal);
  const std::string line = "journal.bin é de uma versão mais nova do formato (3; esta versão lê a 2)";
  for (const char* verb : {"verify", "show"}) {
    const CtlRun run = run_quorvctl(dir.path(), {"journal", verb});
    EXPECT_EQ(run.status, 1) << verb;
    EXPECT_TRUE(contains(run.out, line)) << verb << ": " << run.out;
  }
  const CtlRun salvage = run_quorvctl(dir.path(), {"journal", "salvage"});
  EXPECT_EQ(salvage.status, 1);
  EXPECT_TRUE(contains(salvage.err, line)) << salvage.err;
  EXPECT_EQ(dir.files(), std::vector<std::string>{"journal.bin"});
  EXPECT_EQ(dir.read(std::string(kJournalFile)), journal);
}

struct Owned {
  uid_t uid;
  mode_t mode;
};

Owned owner_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_mode & 07777};
}

// Root (sudo quorvctl) writing into the service user's folder leaves files
// that user owns, with the modes the server gives them: a root-owned
// journal.bin would keep the server from starting.
TEST(JournalTools, FilesWrittenAsRootBelongToTheFolderOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kServiceUser = 65534;
  ScratchDir dir;
  dir.write(std::string(kJournalFile), flipped(lay_out().bytes, 40));
  ASSERT_EQ(::chown(dir.path().c_str(), kServiceUser, kServiceUser), 0);

  ASSERT_EQ(run_quorvctl(dir.path(), {"journal", "salvage"}).status, 0);
  ASSERT_EQ(run_quorvctl(dir.path(), {"cipher", "new", "cipher.bin"}).status, 0);
  ASSERT_EQ(run_quorvctl(dir.path(), {"master-hash", "senhamestre.txt"}, "Open-Sesame7\n").status, 0);
  ASSERT_EQ(run_quorvctl(dir.path(), {"template", "new", "TK.bin", "TK"}).status, 0);
  const std::map<std::string, std::optional<mode_t>> modes = {
      {"journal.bin", 0600}, {"cipher.bin", 0640}, {"senhamestre.txt", 0640}, {"TK.bin", std::nullopt}};
  for (const auto& [file, mode] : modes) {
    const Owned owned = owner_of(dir.path() / file);
    EXPECT_EQ(owned.uid, kServiceUser) << file;
    if (mode) {
      EXPECT_EQ(owned.mode, *mode) << file;
    }
  }
}

}  // namespace
}  // namespace quorv::testing

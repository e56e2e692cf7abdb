// The console's commands while the journal cannot reach the disk: a change
// is refused before anything is touched and audited as refused; reports
// answer from memory; and a change made is audited only once durable.
#include "admin/admin_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "support/blocked_paths.h"
#include "support/request_harness.h"
#include "support/sample_account.h"

namespace quorv::testing {
namespace {

using namespace std::chrono_literals;

// Each test starts with BOB already durable. hold_writes() then makes the journal refuse appends,
// run() passes one console line through a request of its own, and cash_of() reads the balance back
// from the store to check what the command really did.
class ConsoleCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    MutexLock held(h.world().lock);
    ASSERT_TRUE(h.world().store.save_account(sample_account("BOB", 1)));
    h.world().store.make_durable();
  }

  // The command runs with the world lock held, as the assertion checks, and the request ends
  // before the answer is returned. Call it without holding that lock.
  AdminAnswer run(std::string_view line) {
    RequestScope request(h.world());
    AdminContext ctx{h.world(), std::time(nullptr), std::time(nullptr), 1000u};
    ctx.world.lock.assert_held();
    AdminAnswer answer = run_admin_command(ctx, line);
    static_cast<void>(request.finish());
    return answer;
  }

  // Writes held: the journal refuses its next append (a full disk).
  void hold_writes() {
    h.world().store.use_file_system(journal);
    {
      // The inner scope drops the lock before the polling below, so it is not held across the
      // sleeps.
      MutexLock held(h.world().lock);
      // This save succeeds in memory and gives the writer a record to append, which is what trips
      // the refusal.
      ASSERT_TRUE(h.world().store.save_account(sample_account("HELD", 2)));
    }
    // Polls for at most 500 × 10 ms, about 5 seconds, and stops as soon as the writer reports
    // held.
    for (int tries = 0; tries < 500 && !h.world().durability.writer_status().held; ++tries) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(h.world().durability.writer_status().held);
  }

  std::uint32_t cash_of(std::string_view name) {
    MutexLock held(h.world().lock);
    // A missing account reads as the cash of a default Account.
    return h.world().store.load_account(name).value().value_or(Account{}).cash;
  }

  RequestHarness h;
  // Shared with the store, so a test can clear blocked after handing it over.
  std::shared_ptr<BlockedPaths> journal = std::make_shared<BlockedPaths>("journal.bin");
};

TEST_F(ConsoleCommands, WhileWritesAreHeldAChangeIsRefusedAndReportsStillAnswer) {
  const std::uint32_t cash = cash_of("BOB");
  hold_writes();

  const AdminAnswer change = run("account cash BOB 7");
  EXPECT_FALSE(change.reply.ok);
  EXPECT_TRUE(is_writes_held(change.reply)) << change.reply.message;
  EXPECT_NE(change.reply.message.find("— nada foi alterado"), std::string::npos) << change.reply.message;
  EXPECT_NE(change.audit.find("resultado=recusado"), std::string::npos) << change.audit;
  EXPECT_EQ(cash_of("BOB"), cash);

  for (const std::string_view report : {"status", "online", "account show BOB"}) {
    const AdminAnswer answer = run(report);
    EXPECT_TRUE(answer.reply.ok) << report << ": " << answer.reply.message;
    EXPECT_FALSE(answer.waitsForDisk) << report;
  }

  journal->blocked = false;
  // The held backlog must reach the files before the retry, or the change could be refused again.
  ASSERT_TRUE(h.world().durability.write_all_to_files(10s));
  const AdminAnswer retried = run("account cash BOB 7");
  EXPECT_TRUE(retried.reply.ok) << retried.reply.message;
  EXPECT_TRUE(retried.waitsForDisk) << "its audit line waits for the disk";
  EXPECT_NE(retried.audit.find("resultado=feito"), std::string::npos) << retried.audit;
  // The command adds to the balance: had the refused attempt also counted, this would be cash +
  // 14.
  EXPECT_EQ(cash_of("BOB"), cash + 7) << "applied once";
}

}  // namespace
}  // namespace quorv::testing

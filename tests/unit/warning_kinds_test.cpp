// Each warning is counted under its kind where it is raised: a real
// occurrence of each kind (through the code that raises it, with file-system
// doubles where a disk must fail) moves that kind's count and no other.
// Refused connections, bad checksums and console refusals are raised by the
// process's own threads: panel_test counts them through /metrics of the
// real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "admin/backup.h"
#include "base/activity_log.h"
#include "base/console.h"
#include "base/metrics.h"
#include "requests/dispatcher.h"
#include "server/startup.h"
#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/forwarding_file_system.h"
#include "support/import_harness.h"
#include "support/request_harness.h"
#include "support/scratch_dir.h"
#include "support/sample_account.h"

namespace quorv {
namespace {

using namespace std::chrono_literals;
using testing::ImportHarness;
using testing::RequestHarness;

std::map<std::string_view, std::uint64_t> counts() {
  std::map<std::string_view, std::uint64_t> now;
  for (const std::string_view label : kWarningKindLabels) now[label] = metrics().warnings.value({label});
  return now;
}

// Writes below the marker fail as in a folder the server may not write to.
class DeniedWrites final : public ForwardingFileSystem {
 public:
  Result<void> write_file(const Path& file, std::string_view data, Flush flush) override {
    if (file.string().find("account/J/JOE/") != std::string::npos) {
      return path_failure(file, EACCES);
    }
    return ForwardingFileSystem::write_file(file, data, flush);
  }
};

// A world with the account JOE stored, online in slot 1 with character 0.
void joe_online(RequestHarness& h) {
  h.open({1});
  ASSERT_TRUE(h.world().store.save_account(sample_account("JOE", 1)).is_ok());
  ASSERT_TRUE(h.world().store.write_all_to_files());
  h.put_online(1003, sample_account("JOE", 1), 0);
}

void account_file_denied() {
  RequestHarness h;
  joe_online(h);
  h.world().store.use_file_system(std::make_shared<DeniedWrites>());
  ASSERT_TRUE(h.world().store.save_account(sample_account("JOE", 2)).is_ok());
  EXPECT_FALSE(h.world().store.write_all_to_files(300ms));
}

void save_for_another_slot() {
  RequestHarness h;
  joe_online(h);
  h.send(1, opcode::CharacterSave, 3, testing::save_of(sample_account("JOE", 1), 2));
}

void wrong_passwords_past_the_rule() {
  RequestHarness h;
  h.open({0});
  ASSERT_TRUE(h.world().store.save_account(sample_account("JOE", 1)).is_ok());
  h.world().loginThrottle.set_rule({1, 60, 300});
  h.send(0, opcode::AccountLogin, 4, testing::login_body("joe", "wrong"));
}

void cash_for_nobody() {
  ImportHarness h;
  h.drop("ImportCash/cash.txt", "ghost 5");
  h.every_duty(std::time_t{0});
  EXPECT_TRUE(h.exists("ImportCash/err/cash.txt"));
}

void a_port_that_is_no_port() {
  ScratchDir dir;
  dir.write("serverip.txt", "Porta=setecentos\n");
  const auto world = std::make_unique<World>(dir.path());
  load_start_up_files(*world, dir.path());
}

void a_handler_that_throws() {
  RequestHarness h;
  h.open({1});
  const RequestKind throws{0x1234, "Throws", 12, [](Request&) { throw std::runtime_error("falha"); }};
  Request request{h.world(), 1, {}, 0x1234, 3, 1003, {}};
  MutexLock held(h.world().lock);
  run_handler(throws, request);
}

void a_backup_into_a_relative_folder() {
  RequestHarness h;
  const AdminReply reply =
      take_backup(h.world(), "backup relativa/copia", AdminCaller{}, [](std::string_view) { return true; });
  EXPECT_FALSE(reply.ok);
}

TEST(WarningKinds, EachOccurrenceIsCountedUnderItsKindAndNoOther) {
  const struct {
    WarningKind kind;
    std::string_view what;
    std::function<void()> raise;
  } cases[] = {
      {WarningKind::kDisk, "an account file the folder refuses", account_file_denied},
      {WarningKind::kSaveRefused, "a save for a slot the player does not play", save_for_another_slot},
      {WarningKind::kLoginLocked, "wrong passwords past BloqueioLogin", wrong_passwords_past_the_rule},
      {WarningKind::kImport, "a cash file for no account", cash_for_nobody},
      {WarningKind::kConfiguration, "a Porta= that is no port", a_port_that_is_no_port},
      {WarningKind::kInternalError, "a handler that throws", a_handler_that_throws},
      {WarningKind::kBackup, "a backup refused", a_backup_into_a_relative_folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    const auto before = counts();
    ::testing::internal::CaptureStderr();
    c.raise();
    console_flush();
    static_cast<void>(::testing::internal::GetCapturedStderr());
    const auto after = counts();
    for (const std::string_view label : kWarningKindLabels) {
      if (label == warning_kind_label(c.kind)) {
        EXPECT_GT(after.at(label), before.at(label)) << label;
      } else {
        EXPECT_EQ(after.at(label), before.at(label)) << label;
      }
    }
  }
}

// Repeats the log folds into one line still count one each: the metric
// counts warnings, not lines.
TEST(WarningKinds, FoldedRepeatsCountEach) {
  const std::uint64_t before = metrics().warnings.value({warning_kind_label(WarningKind::kSaveRefused)});
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) log_folded(WarningKind::kSaveRefused, "savemob2", "10.0.0.1 slot 1", "gravação recusada");
  console_flush();
  static_cast<void>(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(metrics().warnings.value({warning_kind_label(WarningKind::kSaveRefused)}), before + 5);
}

// The metric lists every kind from the start, at zero: a rate over a label
// that appears only with its first warning would miss that one.
TEST(WarningKinds, EveryKindIsListedFromTheStart) {
  const auto rows = metrics().warnings.read();
  for (const std::string_view label : kWarningKindLabels) {
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.labels[0] == label; }))
        << label;
  }
}

}  // namespace
}  // namespace quorv

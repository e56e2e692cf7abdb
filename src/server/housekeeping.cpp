/*
 * Runs the periodic duties in rounds, splitting each round by what may hold the state lock. Folder
 * files are read first, the changes are made under the lock, and the disk wait, the settling of
 * imports and the lock-free duties follow once it is released. The list of due duties and the list
 * of handled imports carry the work between these stages.
 */
#include "server/housekeeping.h"

#include <iterator>
#include <vector>

#include "base/activity_log.h"
#include "base/contain_fault.h"

namespace quorv {
namespace {

// A duty due in this round, with its folder's files when it has one.
struct DueDuty {
  // Points into the caller's table, which must outlive the round.
  const Duty* duty;
  FolderFiles files;
};

// The folders are read here, before the state lock, so no request waits
// while the disk is listed and read.
std::vector<DueDuty> take_due(World& world, std::span<const Duty> duties, DutySchedule::Clock::time_point now) {
  std::vector<DueDuty> due;
  // The schedule hands back positions, so this table must have the same order as the one given to
  // begin_duties.
  for (const std::size_t i : world.duties.take_due(now)) {
    const Duty& duty = duties[i];
    due.push_back({&duty, duty.folder ? read_import_folder(world.durability.file_system(), world.settings.root,
                                                           *duty.folder)
                                      : FolderFiles{}});
  }
  return due;
}

void take_folder(World& world, const DueDuty& due, std::time_t now, std::vector<HandledImport>& handled)
    REQUIRES(world.lock) {
  ImportContext ctx{world, now};
  // Tells the thread-safety analysis that the lock reached through ctx is the one already held.
  ctx.world.lock.assert_held();
  std::vector<HandledImport> files = process_folder(ctx, *due.duty->folder, due.files);
  // Appended, because several folders can come due in one round and are settled together.
  handled.insert(handled.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
}

// A fault in one duty ends that duty's run only.
void run_under_lock(World& world, const DueDuty& due, std::time_t now, std::vector<HandledImport>& handled)
    REQUIRES(world.lock) {
  const Duty& duty = *due.duty;
  const auto work = [&]() REQUIRES(world.lock) {
    if (duty.folder) take_folder(world, due, now, handled);
    if (duty.underLock) duty.underLock(world, now);
  };
  if (const auto fault = contain_fault(work)) warn(WarningKind::kInternalError, "AVISO: erro interno na tarefa periódica {}: {}", duty.name, *fault);
}

}  // namespace

void begin_duties(World& world, std::span<const Duty> duties, DutySchedule::Clock::time_point start) {
  std::vector<DutySchedule::Entry> entries;
  for (const Duty& duty : duties) entries.push_back({duty.name, duty.period});
  world.duties.begin(std::move(entries), start);
}

void run_due_duties(World& world, std::span<const Duty> duties, DutyClock now) {
  const std::vector<DueDuty> due = take_due(world, duties, now.steady);
  std::vector<HandledImport> handled;
  std::uint64_t needs = 0;
  {
    RequestScope request(world);
    for (const DueDuty& duty : due) run_under_lock(world, duty, now.wall, handled);
    // Taken before the scope closes; the wait below needs it after the lock is gone.
    needs = request.finish();
  }
  world.durability.wait_durable(needs);
  settle_imports(world.durability, handled);
  for (const DueDuty& duty : due) {
    if (duty.duty->withoutLock) duty.duty->withoutLock();
  }
}

}  // namespace quorv

// The housekeeping thread's rounds over the periodic duties
// (server/duty_table.h): each round runs the duties whose period has elapsed
// since they last ran.
#pragma once

#include <ctime>
#include <span>

#include "base/duty_schedule.h"
#include "server/duty_table.h"
#include "world/world.h"

namespace quorv {

// A round's clock readings: the steady one decides which duties are due,
// the wall one is what the duties see (bans, the weekly reset).
struct DutyClock {
  DutySchedule::Clock::time_point steady;
  std::time_t wall;
};

// Starts every duty's period at `start`: each first comes due one period
// later.
void begin_duties(World& world, std::span<const Duty> duties, DutySchedule::Clock::time_point start);

// One round: reads the due import folders, then runs the due duties under
// one hold of the state lock and one journal group. Without the lock it
// waits until that group is durable, settles the import files handled and
// runs the due duties that need no lock. The caller keeps an orderly stop
// out until it returns, so the process never ends between a durable change
// and the removal of the file that asked for it.
void run_due_duties(World& world, std::span<const Duty> duties, DutyClock now);

}  // namespace quorv

// The weekly reset of the event claim, due every Wednesday at 19:00:00 local
// time.
#pragma once

#include <ctime>

#include "world/world.h"

namespace quorv {

// True when a Wednesday 19:00:00, local time, lies in (since, now].
bool holds_weekly_reset(std::time_t since, std::time_t now);

// Resets the event claim when the time since the previous check holds the
// weekly moment, and remembers `now` for the next check. Checks drift, so
// looking for the exact second would skip whole weeks. The first check looks
// at its own second only, as no earlier check can have seen it. Caller holds
// the state lock.
void check_weekly_reset(World& world, std::time_t now) REQUIRES(world.lock);

}  // namespace quorv

// Every periodic duty of the housekeeping thread, each with its own period:
// the operators' import folders, the write-back of the guild list and of
// Config.txt, the status page, the weekly reset of the event claim and the
// log's folded reports. server/housekeeping.h runs them.
#pragma once

#include <chrono>
#include <ctime>
#include <span>
#include <string_view>

#include "imports/import_folder.h"
#include "world/world.h"

namespace quorv {

// One periodic duty; exactly one of its three kinds of work is set.
struct Duty {
  std::string_view name;
  std::chrono::seconds period;
  // An import folder: its files are listed and read before the state lock
  // and applied under it.
  const ImportFolder* folder = nullptr;
  // Work under the state lock, at the round's wall clock reading.
  void (*underLock)(World&, std::time_t now) = nullptr;
  // Work without the state lock, after the round's changes are durable.
  void (*withoutLock)() = nullptr;
};

// Every duty, in the order a round runs them.
std::span<const Duty> duty_table();

}  // namespace quorv

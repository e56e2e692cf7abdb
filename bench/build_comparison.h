// Two builds of quorvd under the same load in one run: the same round runs
// against each in turns, the other idle, so that the disk's drift within
// minutes falls on both alike. Each round takes the figures that decide
// whether a change made the server slower.
#pragma once

#include <cstddef>

#include "load_report.h"
#include "load_target.h"

namespace quorv::bench {

struct RoundFigures {
  double idleLoginP50Ms = 0;
  double busyLoginP99Ms = 0;  // link 0 logging in while the others save
  double savesPerSecond = 0;
  double cpuPerThousand = 0;  // server CPU seconds per 1,000 save requests
};

// One round on a populated target whose players are all logged out: idle
// logins on link 0, logins while the others save, then a burst of
// `saves` pipelined rounds on every link. Everyone is logged out again at
// the end.
RoundFigures measure_round(LoadTarget& target, std::size_t saves);

// `rounds` rounds on each target in turns, the baseline first, each after
// both servers have gone quiet; one row per figure with both medians and
// the median ratio of this build to the baseline, with its spread.
void compare_builds(LoadTarget& baseline, LoadTarget& current, std::size_t rounds, std::size_t saves,
                    LoadReport& report);

}  // namespace quorv::bench

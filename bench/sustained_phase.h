// The steady state: a full world saving at a fixed offered rate for long
// enough that checkpoints run inside the measurement, while link 0 logs its
// players out and in again at a steady pace, as players come and go. Unlike
// a burst, the saves do not wait for each other: each link sends a batch on
// schedule whether or not the last one has been acknowledged, so a slow
// moment shows up in the acknowledgement times instead of lowering the
// offered load.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "latency_samples.h"
#include "load_phases.h"
#include "load_target.h"

namespace quorv::bench {

struct SustainedSettings {
  double savesPerSecond = 2000;  // offered, spread over the saving links
  std::chrono::seconds length{60};
};

struct SustainedRun {
  std::size_t sent = 0;          // saves offered
  std::size_t acknowledged = 0;  // saves whose probe came back
  std::size_t requests = 0;      // saves, probes, logouts and logins sent
  double seconds = 0;            // from the first batch to the last acknowledgement
  std::optional<double> cpuSeconds;
  LatencySamples saveAck;  // per save: from its batch leaving to its probe's return
  LoginRun logins;
  long rssKb = 0;                   // the largest VmRSS sampled
  long peakRssKb = 0;               // VmHWM at the end
  std::uintmax_t journalBytes = 0;  // the largest journal.bin sampled

  double per_second() const { return seconds > 0 ? static_cast<double>(acknowledged) / seconds : 0; }
  // Server CPU seconds per 1,000 requests.
  std::optional<double> cpu_per_thousand() const;
};

// Link 0 logs its players out and in again; the other links save. Every
// player must be online already: link 0's logged in, the others' in game.
// Acknowledged saves are recorded in the players, for a read-back later.
SustainedRun run_sustained(World& world, pid_t server, const std::filesystem::path& work_dir,
                           const SustainedSettings& settings);

}  // namespace quorv::bench

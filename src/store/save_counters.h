// Counters of the journal writer, for the operators' side.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorv {

// Each is read atomically, any time.
struct SaveCounters {
  std::atomic<std::uint64_t> savesDurable{0};
  std::atomic<std::uint64_t> batches{0};  // one journal flush each
  std::atomic<std::uint64_t> checkpoints{0};
  std::atomic<std::uint64_t> journalBytes{0};
  std::atomic<std::uint64_t> recoveredRecords{0};  // replayed at start-up
  std::atomic<std::uint64_t> owedRecords{0};       // journaled, not yet in their files
  std::atomic<bool> writesHeld{false};             // the journal cannot reach the disk
};

}  // namespace quorv

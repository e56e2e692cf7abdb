// The side of the account store that is thread safe by itself: waiting for
// a request's changes to become durable, settling applied import files,
// the counters and the journal writer's state, pausing checkpoints for a
// backup. It is used without the state lock, so that nobody waits for the
// disk while holding it; everything else of the store needs the lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "store/store.h"

namespace quorv {

class Durability {
 public:
  explicit Durability(AccountStore& store) : store_(store) {}

  void wait_durable(std::uint64_t number) { store_.wait_durable(number); }
  std::uint64_t durable_up_to() const { return store_.durable_up_to(); }
  [[nodiscard]] bool write_all_to_files(std::chrono::steady_clock::duration limit) {
    return store_.write_all_to_files(limit);
  }
  void import_settled(const std::filesystem::path& file, std::uint64_t number) { store_.import_settled(file, number); }
  void import_unsettled(const std::filesystem::path& file, const std::string& reason) {
    store_.import_unsettled(file, reason);
  }
  FileSystem& file_system() { return *store_.file_system(); }
  const SaveCounters& counters() const { return store_.counters(); }
  WriterStatus writer_status() const { return store_.writer_status(); }
  void pause_checkpoints() { store_.pause_checkpoints(); }
  void resume_checkpoints() { store_.resume_checkpoints(); }

 private:
  AccountStore& store_;
};

}  // namespace quorv

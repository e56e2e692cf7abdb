// The real file system with every call counted as one step, for tests of
// what a reader finds after a failure or a kill part-way through a write.
//
// Nothing is flushed to disk for real: a killed process loses nothing the
// kernel already holds, and a power cut cannot be simulated here anyway, so
// the flushes are counted as steps but cost nothing.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/file_system.h"

namespace quorv {

class FaultyFileSystem final : public FileSystem {
 public:
  // Steps are numbered from 0 in the order of the calls.
  struct Faults {
    std::optional<int> fail_at;    // this step does nothing and reports failure
    std::optional<int> stop_from;  // steps from here on do nothing, as if the process had died
    std::string fail_path;         // when set: every step on a path containing it fails
  };

  explicit FaultyFileSystem(Faults faults) : faults_(faults) {}
  static std::shared_ptr<FaultyFileSystem> passing() { return make({}); }
  static std::shared_ptr<FaultyFileSystem> failing_at(int step) { return make({step, std::nullopt}); }
  static std::shared_ptr<FaultyFileSystem> stopping_from(int step) { return make({std::nullopt, step}); }
  static std::shared_ptr<FaultyFileSystem> failing_on(std::string path_part) {
    return make({std::nullopt, std::nullopt, std::move(path_part)});
  }
  static std::shared_ptr<FaultyFileSystem> make(Faults faults) { return std::make_shared<FaultyFileSystem>(faults); }

  int steps() const;
  // One line per step: the operation and its path, e.g. "write /tmp/x/a".
  std::vector<std::string> log() const;
  // The number of the first step of that operation ("write", "rename", ...).
  std::optional<int> first_step(std::string_view operation) const;

  Result<void> create_folders(const Path& folder) override;
  Result<void> write_file(const Path& file, std::string_view data, Flush flush) override;
  Result<void> append_file(const Path& file, std::string_view data, Flush flush) override;
  Result<void> rename(const Path& from, const Path& to) override;
  Result<void> link(const Path& from, const Path& to) override;
  Result<void> copy_file(const Path& from, const Path& to) override;
  Result<void> remove(const Path& file) override;
  Result<std::string> read_file(const Path& file) override;
  Result<std::string> read_large_file(const Path& file) override;
  Result<std::string> read_range(const Path& file, std::uint64_t offset, std::size_t length) override;
  EntryKind kind(const Path& path) override;
  Result<std::vector<std::string>> list_folder(const Path& folder) override;
  Result<void> flush_folder(const Path& folder) override;
  Result<void> flush_file(const Path& file) override;

 private:
  // Logs the step; true when it is to run for real.
  bool runs(std::string_view operation, const Path& path);
  bool stopped() const { return faults_.stop_from && steps() > *faults_.stop_from; }
  mutable std::mutex mutex_;  // the journal writer's thread steps too

  Faults faults_;
  std::vector<std::string> log_;
  std::shared_ptr<FileSystem> real_ = posix_file_system();
};

}  // namespace quorv

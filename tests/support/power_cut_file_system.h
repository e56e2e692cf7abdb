// The real file system plus a model of what a power cut would leave of it,
// for tests of what the server finds after the machine went down at any step
// of its writes.
//
// Every call runs on the real disk (which is what the running machine sees)
// and is counted as one step, numbered from 0. Beside the disk the model
// keeps what is durable, as pessimistically as POSIX allows:
//  - Folders hold names, names point at inodes. A name created, renamed,
//    linked or removed in a folder (a file's or a sub-folder's) is durable
//    only after flush_folder of that folder; until then the
//    folder's durable names are the ones it had before.
//  - A file's data is durable only as a flushed write or append
//    (Flush::kYes) or a flush_file left it; until then the inode keeps its
//    last durable data, and a new file has none (it comes back empty).
//    With torn tails on, a cut keeps a seeded random part of what was
//    appended since (a write cut short), else none of it.
//  - A rename or link moves the inode, not the data: a durable name finds
//    whatever data was last made durable under any name of that inode.
// Whatever the root folder holds when the object is made counts as durable:
// the test builds its starting state before. Every path must lie below the
// root.
//
// From the chosen step on the power is gone: that call and every later one
// does nothing and fails, as on a dead machine (reads and looks report an
// input/output error); or, with `pretendWhenOff`, does nothing and reports
// success, so that a dead machine's threads never wait on it for ever (a
// caller that looks at power_off() after each wait tells what really
// happened). kill() ends the process instead: what the machine had written
// stays. Once the store is gone, or can no longer reach the disk, cut()
// rewrites the root folder on disk to exactly what was durable. Nothing is
// flushed for real: the model decides what survives.
//
// Besides single failing steps, a path can stay unusable for a stretch of
// steps (a file that cannot be written or removed for a while).
//
// Thread safe.
#pragma once

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"

namespace quorv {

class PowerCutFileSystem final : public FileSystem {
 public:
  // `power_off_from`: the first step that finds the power gone; without it
  // the power stays on (to count the steps of a run).
  PowerCutFileSystem(Path root, std::optional<int> power_off_from);
  // The same, with `failing` steps that only fail (with errno `error`: EIO,
  // ENOSPC) while the power stays on, and appends a cut may tear.
  // Steps from `from` up to (not including) `until` whose operation is
  // `operation` ("write", "remove", "rename ...", ...) on a path containing
  // `pathPart` fail with `error`.
  struct Stuck {
    std::string operation;
    std::string pathPart;
    int from = 0;
    int until = 0;
    int error = 13;  // EACCES
  };
  // The n-th step (from 1) of `operation` on a path containing `pathPart`.
  struct Nth {
    std::string operation;
    std::string pathPart;
    int n = 1;
  };
  struct Faults {
    std::optional<int> powerOffFrom;
    // Or the power goes at this step: a cut aimed at a kind of step (a
    // journal append) rather than at a count of all of them.
    std::optional<Nth> powerOffAt;
    std::vector<int> failing;
    int error = 5;  // EIO
    std::optional<unsigned> tornTailSeed;
    std::vector<Stuck> stuck;
    bool pretendWhenOff = false;
    // At `powerOffFrom` the process is killed instead (see kill()).
    bool killInstead = false;
  };
  PowerCutFileSystem(Path root, Faults faults);

  bool power_off() const { return powerOff_.load(); }
  int steps() const;
  // One line per step: the operation and its path, e.g. "append /tmp/x/journal.bin".
  std::vector<std::string> log() const;

  // Turns the power off for good (if it still was on) and leaves on disk
  // below the root only what was durable.
  void cut();
  // The process dies here: everything written so far stays, flushed or not
  // (cut() then leaves it all), and no later call reaches the disk.
  void kill();
  // Runs before every step while the power is on, with the step's number
  // (other threads' work that races the disk, such as frames leaving).
  // Set before the disk is shared; it must not call the disk.
  void set_step_hook(std::function<void(int step)> hook) { hook_ = std::move(hook); }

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
  struct Inode {
    bool folder = false;
    std::string data;  // files: as the machine sees it, and as a cut leaves it
    std::string durableData;
    std::map<std::string, int> names;  // folders: name -> inode, live and durable
    std::map<std::string, int> durableNames;
  };

  // What a step does: run, or report without running a failure or (with
  // the power off) a success.
  enum class Step { kRun, kFail, kPretend };
  // Logs the step.
  Step step(std::string_view operation, const Path& path);
  // What a step that did not run answers: a pretended success, or the
  // fault's error on the path.
  Result<void> not_run(Step done, const Path& path) const;
  bool stuck(std::string_view operation, const Path& path, int number);
  void keep_everything();
  int adopt(const Path& path);
  std::vector<std::string> parts(const Path& path) const;
  std::optional<int> find(const Path& path) const;
  // The folder the path's last part is named in, and that part.
  std::pair<int, std::string> parent(const Path& path) const;
  // The file's inode, a new empty one when the name is new.
  Inode& file_at(const Path& path);
  void restore(int folder, const Path& at);
  void tear_appends(unsigned seed);

  const Path root_;
  const Faults faults_;
  std::function<void(int)> hook_;
  int aimedSeen_ = 0;  // steps of faults_.powerOffAt's kind so far
  const std::shared_ptr<FileSystem> real_ = private_file_system();
  std::atomic<bool> powerOff_{false};
  mutable std::mutex mutex_;
  int faultError_ = EIO;  // the error of the last step that failed
  std::vector<std::string> log_;
  std::vector<Inode> inodes_;  // by inode number; the root is 0
};

}  // namespace quorv

// Import passes driven in-process: the shared state in a scratch working
// directory (so the import folders and account files land there), queues on
// all ten server slots, and the frames a pass queued read back deciphered.
#pragma once

#include <array>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "world/world.h"
#include "support/request_harness.h"

namespace quorv::testing {

// A local time as mktime reads it, daylight saving as the day has it.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second);

class ImportHarness {
 public:
  ImportHarness();

  World& world() { return requests_.world(); }
  const ScratchDir& dir() const { return requests_.dir(); }
  void open(std::initializer_list<int> slots) { requests_.open(slots); }
  const OnlineEntry& put_online(int index, const Account& account, std::int32_t selected) {
    return requests_.put_online(index, account, selected);
  }

  // Runs the pass with this number (the pass counter is set just below it).
  void pass(std::int32_t number, std::time_t now);

  // Every frame queued for the slot since the last take, deciphered.
  std::vector<Frame> take(int slot) { return requests_.take(slot); }

  // A file below the working directory.
  void drop(const std::filesystem::path& relative, std::string_view content) const { dir().write(relative, content); }
  bool exists(const std::filesystem::path& relative) const;

 private:
  RequestHarness requests_;
};

}  // namespace quorv::testing

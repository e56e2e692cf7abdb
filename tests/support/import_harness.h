// The periodic duties driven in-process on a clock the test moves: the
// shared state in a scratch working directory (so the import folders and
// account files land there), queues on all ten server slots, and the frames
// a round queued read back deciphered.
#pragma once

#include <array>
#include <chrono>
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

  // Starts the duties' periods anew at the harness's clock, as a start of
  // the server does (the harness starts them when it is made).
  void restart_duties();
  // Moves the steady clock on by `elapsed` and runs the round the server
  // would run then, with `now` as the wall clock.
  void after(std::chrono::seconds elapsed, std::time_t now);
  // A round in which every duty is due.
  void every_duty(std::time_t now);

  // The duty's entry in the schedule, for how often it ran.
  DutySchedule::Entry duty(std::string_view name);

  // Every frame queued for the slot since the last take, deciphered.
  std::vector<Frame> take(int slot) { return requests_.take(slot); }
  RequestHarness::Waiting take_waiting(int slot) { return requests_.take_waiting(slot); }

  // A file below the working directory.
  void drop(const std::filesystem::path& relative, std::string_view content) const { dir().write(relative, content); }
  bool exists(const std::filesystem::path& relative) const;

 private:
  RequestHarness requests_;
  DutySchedule::Clock::time_point clock_{};
};

}  // namespace quorv::testing

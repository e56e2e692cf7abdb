#include "support/import_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "server/housekeeping.h"

namespace quorv::testing {

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

ImportHarness::ImportHarness() {
  // The state is shared by every harness of the process; a check time left
  // by an earlier case would change what the weekly check sees.
  world().lastWeeklyCheck.reset();
  restart_duties();
}

void ImportHarness::restart_duties() { begin_duties(world(), duty_table(), clock_); }

void ImportHarness::after(std::chrono::seconds elapsed, std::time_t now) {
  clock_ += elapsed;
  run_due_duties(world(), duty_table(), {clock_, now});
  // A test that makes a file unwritable finds its change still owed.
  (void)world().store.write_all_to_files(std::chrono::seconds(2));
}

void ImportHarness::every_duty(std::time_t now) {
  std::chrono::seconds longest{};
  for (const Duty& duty : duty_table()) longest = std::max(longest, duty.period);
  after(longest, now);
}

DutySchedule::Entry ImportHarness::duty(std::string_view name) {
  for (const DutySchedule::Entry& entry : world().duties.entries()) {
    if (entry.name == name) return entry;
  }
  ADD_FAILURE() << "no duty " << name;
  return {};
}

bool ImportHarness::exists(const std::filesystem::path& relative) const {
  std::error_code ec;
  return std::filesystem::exists(dir().path() / relative, ec);
}

}  // namespace quorv::testing

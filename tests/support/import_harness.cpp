#include "support/import_harness.h"

#include <gtest/gtest.h>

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
  // The state is shared by every harness of the process; a pass time left
  // by an earlier case would change what the weekly check sees.
  world().lastPassTime.reset();
}

void ImportHarness::pass(std::int32_t number, std::time_t now) {
  world().housekeepingPasses = number - 1;
  world().store.start_request();
  const std::vector<HandledImport> handled = run_housekeeping_pass(world(), now);
  world().store.wait_durable(world().store.finish_request());
  settle_imports(handled);
  for (const HandledImport& done : handled) world().store.import_settled(done.file);
  // A test that makes a file unwritable finds its change still owed.
  (void)world().store.write_all_to_files(std::chrono::seconds(2));
}

bool ImportHarness::exists(const std::filesystem::path& relative) const {
  std::error_code ec;
  return std::filesystem::exists(dir().path() / relative, ec);
}

}  // namespace quorv::testing

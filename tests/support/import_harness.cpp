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
  state().lastPassTime.reset();
  for (int slot = 0; slot < kServerSlots; ++slot) {
    queues_[static_cast<std::size_t>(slot)] = std::make_shared<OutboundQueue>();
    senders_.register_queue(slot, queues_[static_cast<std::size_t>(slot)]);
  }
}

void ImportHarness::pass(std::int32_t number, std::time_t now) {
  state().housekeepingPasses = number - 1;
  state().store.start_request();
  const std::vector<HandledImport> handled = run_housekeeping_pass(state(), senders_, now);
  state().store.wait_durable(state().store.finish_request());
  settle_imports(handled);
  for (const HandledImport& done : handled) state().store.import_settled(done.file);
  // A test that makes a file unwritable finds its change still owed.
  (void)state().store.write_all_to_files(std::chrono::seconds(2));
}

std::vector<Frame> ImportHarness::take(int slot) {
  std::vector<Frame> frames;
  for (Frame& frame : queues_[static_cast<std::size_t>(slot)]->take_all()) {
    EXPECT_EQ(decipher(frame, frame[2], state().settings.cipher), frame[3]) << "checksum of a frame for slot " << slot;
    frames.push_back(std::move(frame));
  }
  return frames;
}

bool ImportHarness::exists(const std::filesystem::path& relative) const {
  std::error_code ec;
  return std::filesystem::exists(dir().path() / relative, ec);
}

}  // namespace quorv::testing

#include "support/import_drop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace quorv::testing {

bool eventually(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

bool exists(const ServerProcess& server, const std::string& relative) {
  std::error_code ec;
  return std::filesystem::exists(server.work_dir() / relative, ec);
}

// Written under another name and renamed into place, as an operator should:
// a pass must never find the file half written.
void drop(ServerProcess& server, const std::string& relative, std::string_view content) {
  const std::string partial = relative + ".part";
  server.write_file(partial, content);
  std::error_code ec;
  std::filesystem::rename(server.work_dir() / partial, server.work_dir() / relative, ec);
  if (ec) ADD_FAILURE() << "could not drop " << relative << ": " << ec.message();
}

}  // namespace quorv::testing

// Dropping files into the import folders of a running server, and waiting
// for the passes that take them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "support/server_process.h"

namespace quorv::testing {

// Polls `done` until it holds; false once the timeout has passed.
bool eventually(const std::function<bool()>& done, std::chrono::seconds timeout);

// True when anything is at the path below the server's working directory.
bool exists(const ServerProcess& server, const std::string& relative);

// Written under another name and renamed into place, as an operator should:
// a pass must never find the file half written.
void drop(ServerProcess& server, const std::string& relative, std::string_view content);

}  // namespace quorv::testing

// Runs a command-line tool of the project without a shell: its standard
// input is the given text and its standard output goes to a file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace quorv::bench {

// True when the tool ran and exited with status 0 within the timeout; a tool
// still running then is killed.
bool run_tool(const std::filesystem::path& program, std::string_view argument, std::string_view input,
              const std::filesystem::path& output, std::chrono::milliseconds timeout);

}  // namespace quorv::bench

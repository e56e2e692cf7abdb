// Running the real quorvctl once: its arguments, what it reads on standard
// input, and what it wrote and answered. Every run is bounded: one that does
// not end within the timeout is killed and counts as failed.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::testing {

using namespace std::chrono_literals;

struct CtlRun {
  int status = -1;  // the exit status; -1 when it did not end by itself
  std::string out;
  std::string err;
};

// quorvctl -C dir args..., with `input` on standard input.
CtlRun run_quorvctl(const std::filesystem::path& dir, const std::vector<std::string>& args,
                    std::string_view input = {}, std::chrono::milliseconds timeout = 30s);

// quorvd started in `dir`, for a run that is expected to end by itself
// (a refusal at start-up); killed when it does not within the timeout.
CtlRun run_quorvd_until_exit(const std::filesystem::path& dir, std::chrono::milliseconds timeout = 10s);

}  // namespace quorv::testing

// The floor under every latency the benchmark reports: a small message sent
// over a 127.0.0.1 TCP connection to an echo thread and read back.
#pragma once

#include <cstddef>
#include <optional>

#include "latency_samples.h"

namespace quorv::bench {

// Round trips of a 12-byte message (a header-only frame's size); nothing
// when the loopback connection cannot be set up.
std::optional<LatencySamples> loopback_round_trips(std::size_t count);

}  // namespace quorv::bench

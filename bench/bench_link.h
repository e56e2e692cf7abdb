// One game-server connection of the load benchmark: requests are queued,
// sent in one write, and confirmed by a probe. A session handles its frames
// in order and the relay of the probe is its last answer, so once the probe
// is back every request queued before it has been answered.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/game_client.h"

namespace quorv::bench {

using testing::ReceivedFrame;

class BenchLink {
 public:
  // Connects to 127.0.0.1:port and waits until the server relays to it.
  static std::unique_ptr<BenchLink> open(std::uint16_t port, int number);

  int number() const { return number_; }
  void queue(std::uint16_t opcode, std::uint16_t client_id, std::span<const std::uint8_t> body);
  // Sends what is queued, then a probe, and returns the frames that arrived
  // before the probe came back (probes of every link left out). Nothing when
  // the connection fails or the probe does not return within the timeout.
  std::optional<std::vector<ReceivedFrame>> sync(std::chrono::milliseconds timeout);
  // Sends what is queued, then a probe, without waiting for it: the probe's
  // number, or nothing when the connection fails. Another thread may read
  // the answers meanwhile; this one alone queues and sends.
  std::optional<std::uint64_t> post();
  // The number of this link's probe that the frame brings back, if it is one.
  std::optional<std::uint64_t> own_probe(const ReceivedFrame& frame) const;
  bool flush();
  testing::GameClient& client() { return *client_; }

 private:
  BenchLink(std::unique_ptr<testing::GameClient> client, int number)
      : client_(std::move(client)), number_(number) {}

  std::unique_ptr<testing::GameClient> client_;
  int number_;
  std::uint64_t probes_ = 0;
  std::vector<std::uint8_t> outbox_;
};

// True for a probe of any link; links skip each other's probes.
bool is_probe(const ReceivedFrame& frame);

}  // namespace quorv::bench

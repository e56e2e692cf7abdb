// A game server as the tests see it: one loopback connection to quorvd that
// sends enciphered frames and reads the server's frames back, every wait
// bounded by a timeout.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "wire/frame.h"

namespace quorv::testing {

using namespace std::chrono_literals;

struct ReceivedFrame {
  Frame bytes;               // header and body, bytes 4.. deciphered
  std::uint8_t keySelector;  // as it travelled
  bool checksumOk;

  std::uint16_t size() const { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }
  std::uint16_t opcode() const { return frame_opcode(bytes); }
  std::uint16_t client_id() const { return frame_client_id(bytes); }
  std::span<const std::uint8_t> body() const { return std::span(bytes).subspan(kHeaderSize); }
  std::string_view body_text() const {
    return {reinterpret_cast<const char*>(bytes.data()) + kHeaderSize, bytes.size() - kHeaderSize};
  }
};

// The unfinished frame: header with opcode and client id, then the body.
Frame plain_frame(std::uint16_t opcode, std::uint16_t client_id, std::span<const std::uint8_t> body);
Frame plain_frame(std::uint16_t opcode, std::uint16_t client_id, std::string_view body);

class GameClient {
 public:
  // Connects to 127.0.0.1:port; sends the connection preamble unless told
  // not to. Nothing when the connection fails.
  static std::unique_ptr<GameClient> connect(std::uint16_t port, bool send_preamble = true);
  ~GameClient();
  GameClient(const GameClient&) = delete;
  GameClient& operator=(const GameClient&) = delete;

  // Finishes a copy of the plain frame as a game server would (own
  // generator, the built-in cipher table).
  Frame finish(Frame plain);
  bool send_raw(std::span<const std::uint8_t> bytes);
  bool send(std::uint16_t opcode, std::uint16_t client_id, std::string_view body);

  // The next whole frame from the server, deciphered; nothing on timeout or
  // when the connection ends.
  std::optional<ReceivedFrame> receive(std::chrono::milliseconds timeout = 2s);
  // The first frame that satisfies `wanted` within the timeout; frames passed
  // over are appended to `skipped` when given.
  std::optional<ReceivedFrame> receive_until(const std::function<bool(const ReceivedFrame&)>& wanted,
                                             std::chrono::milliseconds timeout = 2s,
                                             std::vector<ReceivedFrame>* skipped = nullptr);
  // True when the server closes the connection within the timeout; anything
  // it sends before closing is read and dropped.
  bool closed_by_server(std::chrono::milliseconds timeout = 3s);

  int fd() const { return fd_; }

 private:
  explicit GameClient(int fd) : fd_(fd) {}
  bool read_exact(std::uint8_t* into, std::size_t count, std::chrono::steady_clock::time_point deadline);

  int fd_;
  Rng rng_;
};

}  // namespace quorv::testing

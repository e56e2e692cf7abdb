// The panel's HTTP library reads request headers without a limit on their
// number, so a client streaming headers would grow the process's memory for
// as long as it kept sending. This guard cuts any panel connection that has
// sent more than requests ever need, or that has lasted too long, by shutting
// its socket down under the library, which then ends the connection as if
// the client had gone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorv {

// How many panel connections are being served right now. Thread safe.
class ServingCount {
 public:
  void begin();
  void end();
  // Returns once at least one connection is being served.
  void wait_until_serving();

 private:
  std::mutex mutex_;
  std::condition_variable serving_;
  int count_ = 0;
};

// Runs for ever: while any connection is served, looks every few
// milliseconds at the process's TCP sockets on the panel's port and cuts
// those over budget. Other sockets are never touched. Own thread.
[[noreturn]] void guard_panel_connections(std::uint16_t port, ServingCount& serving);

}  // namespace quorv

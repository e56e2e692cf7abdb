// The listening socket and the accept loop that gives every game server a
// server slot and a session of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "server/peer_access.h"
#include "world/world.h"

namespace quorv {

// A TCP listener on the IPv4 wildcard address: address reuse, backlog 128,
// closed on exec. Its descriptor, or the system's error text.
Result<int> open_listener(std::uint16_t port);

// Options of a session's socket: no Nagle delay (a login answers with two
// frames, a character login with four, and each would otherwise wait for the
// peer's delayed acknowledgement) and the 200 ms receive timeout, which bounds
// how long queued frames wait only when the session has no wake-up
// descriptor (world/outbox.h). A failure is ignored.
void configure_accepted_socket(int fd);

// Accepts, checks the peer, claims a slot and starts its session, until
// `stopping` is set (the stop also shuts the listener down, which wakes the
// accept). Runs on a thread of its own.
void accept_loop(int listener, World& world, const PeerGate& gate,
                 const std::atomic<bool>& stopping);

}  // namespace quorv

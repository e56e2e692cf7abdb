#include "server/session.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "requests/dispatcher.h"
#include "requests/precheck.h"
#include "server/listener.h"
#include "world/server_slots.h"
#include "base/threads.h"

namespace quorv {
namespace {

constexpr std::size_t kReceiveArea = 65536;

// Sends every frame whole, in order, in as few calls as the kernel allows.
// False when the peer is gone or the socket fails.
bool send_frames(int fd, const std::deque<Frame>& frames) {
  std::vector<iovec> pieces;
  pieces.reserve(frames.size());
  for (const Frame& frame : frames) {
    if (!frame.empty()) pieces.push_back({const_cast<std::uint8_t*>(frame.data()), frame.size()});
  }
  std::size_t first = 0;
  while (first < pieces.size()) {
    msghdr message{};
    message.msg_iov = &pieces[first];
    message.msg_iovlen = std::min<std::size_t>(pieces.size() - first, IOV_MAX);
    // MSG_NOSIGNAL: a game server that has gone must end only its session.
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // Skip what went out whole; a piece sent in part keeps its remainder.
    auto left = static_cast<std::size_t>(sent);
    while (left > 0 && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
    if (left > 0) {
      pieces[first].iov_base = static_cast<std::uint8_t*>(pieces[first].iov_base) + left;
      pieces[first].iov_len -= left;
    }
  }
  return true;
}

class Session {
 public:
  Session(ServerState& state, Outbox& outbox, int slot, int fd)
      : state_(state), senders_(outbox), slot_(slot), fd_(fd), extractor_(state.settings.cipher), receive_area_(kReceiveArea) {}

  void run() {
    begin();
    while (drain_queue() && receive()) {
    }
    end();
  }

 private:
  void begin() {
    configure_accepted_socket(fd_);
    senders_.register_queue(slot_, queue_);
    std::lock_guard guard(state_.lock);
    open_slot(state_, slot_);
  }

  // A reply may only leave once every save before it on this connection is
  // durable, as a database's commit reply does; the wait runs outside the
  // state lock, so other game servers go on meanwhile and saves that arrive
  // during it share the next flush.
  bool drain_queue() {
    state_.store.wait_durable(hold_until_);
    const std::deque<Frame> frames = queue_->take_all();
    return send_frames(fd_, frames);
  }

  // One receive and the frames it completes. False ends the session.
  bool receive() {
    const ssize_t received = ::recv(fd_, receive_area_.data(), receive_area_.size(), 0);
    if (received < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (received == 0) return false;
    extractor_.append(std::span(receive_area_.data(), static_cast<std::size_t>(received)));
    for (Frame frame;;) {
      switch (extractor_.next(frame)) {
        case FrameExtractor::Result::kFrame:
          handle(frame);
          break;
        case FrameExtractor::Result::kNeedMore:
          return true;
        case FrameExtractor::Result::kEndSession:
          return false;
      }
    }
  }

  void handle(const Frame& frame) {
    // Slow work on the frame runs here, before the lock, so it never stalls
    // the other game servers.
    const Precheck precheck = precheck_frame(state_, frame);
    std::lock_guard guard(state_.lock);
    dispatch(state_, senders_, slot_, frame, precheck);
    hold_until_ = state_.store.last_save();
  }

  void end() {
    // The queue leaves the table before the slot is freed, so a connection
    // that inherits the slot never loses the entry it registers.
    senders_.unregister_queue(slot_);
    {
      std::lock_guard guard(state_.lock);
      release_slot(state_, slot_);
    }
    ::close(fd_);
  }

  ServerState& state_;
  Outbox& senders_;
  const int slot_;
  const int fd_;
  std::shared_ptr<OutboundQueue> queue_ = std::make_shared<OutboundQueue>();
  FrameExtractor extractor_;
  std::vector<std::uint8_t> receive_area_;
  // The latest save handed over when this connection's last frame was
  // handled: its replies wait until it is durable.
  std::uint64_t hold_until_ = 0;
};

}  // namespace

void start_session(ServerState& state, Outbox& outbox, int slot, int fd) {
  spawn_detached([&state, &outbox, slot, fd] { Session(state, outbox, slot, fd).run(); });
}

}  // namespace quorv

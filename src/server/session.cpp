#include "server/session.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "requests/dispatcher.h"
#include "requests/precheck.h"
#include "server/listener.h"
#include "world/server_slots.h"
#include "base/activity_log.h"
#include "base/metrics.h"
#include "base/report_throttle.h"
#include "base/threads.h"

namespace quorv {
namespace {

constexpr std::size_t kReceiveArea = 65536;
// A peer with the wrong cipher table fails every frame: one log line a
// minute says so without flooding the log.
constexpr auto kChecksumReportPeriod = std::chrono::minutes(1);
// How often a session without a wake-up descriptor looks at its queue: the
// socket's receive timeout.
constexpr int kQueueCheckMs = 200;
// A connection holds a server slot from its accept, yet only one that has
// sent the preamble and a frame that passed its checksum has shown it is a
// game server: until then it has this long. Ten local processes that connect
// and say nothing would otherwise keep every game server out for as long as
// they like. Once it has spoken there is no idle timeout, since a quiet game
// server is still a game server. The time comfortably covers a game server
// that connects and sends its first request at once, as they do.
constexpr auto kFirstFrameWithin = std::chrono::seconds(5);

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
  Session(World& world, int slot, int fd, std::string address)
      : world_(world),
        slot_(slot),
        fd_(fd),
        address_(std::move(address)),
        extractor_(world.settings.cipher),
        receive_area_(kReceiveArea) {}

  // Each pass sends what is queued, sleeps until the game server sends
  // bytes or another thread queues a frame, and handles the frames that
  // arrived. Replies therefore leave after every frame of their receive has
  // been handled, and frames queued from elsewhere leave at once.
  void run() {
    begin();
    while (drain_queue() && wait_and_receive()) {
    }
    end();
  }

 private:
  void begin() {
    configure_accepted_socket(fd_);
    world_.outbox.register_queue(slot_, queue_);
    MutexLock guard(world_.lock);
    open_slot(world_, slot_);
  }

  // A reply may only leave once every save before it on this connection is
  // durable, as a database's commit reply does; the wait runs outside the
  // state lock, so other game servers go on meanwhile and saves that arrive
  // during it share the next flush.
  // Frames queued by other threads carry the change they tell of, and wait
  // for it too.
  bool drain_queue() {
    const OutboundQueue::Batch batch = queue_->take_batch();
    world_.durability.wait_durable(std::max(hold_until_, batch.needs));
    return send_frames(fd_, batch.frames);
  }

  // Sleeps until the socket or the queue is ready; receives when the socket
  // is. False ends the session.
  bool wait_and_receive() {
    if (silent_too_long()) return false;
    const int wake_fd = queue_->wake_fd();
    pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int count = ::poll(ready, 2, wait_limit_ms(wake_fd));
    if (count == 0 || (count > 0 && ready[0].revents == 0)) return true;
    // A failed poll falls back on the receive and its timeout.
    return receive();
  }

  // Without a wake-up descriptor (poll skips a negative one) queued frames
  // are found only when the wait runs out; before its first frame, a
  // connection's wait also ends at its deadline. -1 waits without limit.
  int wait_limit_ms(int wake_fd) const {
    const int queue_check = wake_fd >= 0 ? -1 : kQueueCheckMs;
    if (spoken_) return queue_check;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first_frame_deadline_ - Clock::now()).count();
    const int until_deadline = static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
    return queue_check < 0 ? until_deadline : std::min(queue_check, until_deadline);
  }

  // Checked before every wait, not only when one runs out, so a peer that
  // trickles bytes which never make a frame is closed all the same.
  bool silent_too_long() const {
    if (spoken_ || Clock::now() < first_frame_deadline_) return false;
    log_warn(WarningKind::kConnectionRefused,
             "conexão recusada endereço={} slot={} motivo=nenhum quadro válido em {} s", address_, slot_,
             kFirstFrameWithin.count());
    return true;
  }

  // One receive and the frames it completes. False ends the session.
  bool receive() {
    const ssize_t received = ::recv(fd_, receive_area_.data(), receive_area_.size(), 0);
    if (received < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (received == 0) return false;
    extractor_.append(std::span(receive_area_.data(), static_cast<std::size_t>(received)));
    const std::uint64_t bad_before = extractor_.bad_checksums();
    for (Frame frame;;) {
      switch (extractor_.next(frame)) {
        case FrameExtractor::Result::kFrame:
          handle(frame);
          break;
        case FrameExtractor::Result::kNeedMore:
          report_bad_checksums(bad_before);
          return true;
        case FrameExtractor::Result::kEndSession:
          report_bad_checksums(bad_before);
          return false;
      }
    }
  }

  void report_bad_checksums(std::uint64_t bad_before) {
    const std::uint64_t bad = extractor_.bad_checksums() - bad_before;
    // Each frame is a warning of its own, counted as it arrives; the lines
    // report them together, at most one a minute.
    count_warnings(WarningKind::kChecksum, bad);
    if (const auto due = checksum_reports_.note(bad, ReportThrottle::Clock::now())) {
      log_warning(WarningKind::kChecksum,
                  fmt::format("checksum inválido endereço={} slot={} quadros_descartados={}", address_, slot_, *due),
                  0);
    }
  }

  void handle(const Frame& frame) {
    spoken_ = true;
    // Slow work on the frame runs here, before the lock, so it never stalls
    // the other game servers.
    const Precheck precheck = precheck_frame(world_, frame);
    RequestScope request(world_);
    dispatch(world_, slot_, frame, precheck);
    hold_until_ = std::max(hold_until_, request.finish());
  }

  void end() {
    // The queue leaves the table before the slot is freed, so a connection
    // that inherits the slot never loses the entry it registers.
    world_.outbox.unregister_queue(slot_);
    std::uint32_t dropped = 0;
    {
      MutexLock guard(world_.lock);
      dropped = world_.online.user_count(slot_);
      release_slot(world_, slot_);
    }
    ::close(fd_);
    // Checksum failures still held back by the throttle are told here.
    const std::uint64_t unreported = checksum_reports_.pending();
    log_info("desconexão endereço={} slot={} contas_derrubadas={}{}", address_, slot_, dropped,
             unreported == 0 ? std::string() : fmt::format(" quadros_com_checksum_inválido={}", unreported));
  }

  using Clock = std::chrono::steady_clock;

  World& world_;
  const int slot_;
  const int fd_;
  const std::string address_;
  ReportThrottle checksum_reports_{kChecksumReportPeriod};
  std::shared_ptr<OutboundQueue> queue_ = std::make_shared<OutboundQueue>();
  FrameExtractor extractor_;
  std::vector<std::uint8_t> receive_area_;
  // The newest save or file change this connection's frames made or read
  // before it was durable: its replies wait until it is.
  std::uint64_t hold_until_ = 0;
  const Clock::time_point first_frame_deadline_ = Clock::now() + kFirstFrameWithin;
  bool spoken_ = false;  // a frame has passed its checksum
};

}  // namespace

void start_session(World& world, int slot, int fd, std::string address) {
  spawn_detached([&world, slot, fd, address = std::move(address)]() mutable {
    Session(world, slot, fd, std::move(address)).run();
  });
}

}  // namespace quorv

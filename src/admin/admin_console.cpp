#include "admin/admin_console.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "admin/admin_commands.h"
#include "admin/backup.h"
#include "admin/admin_protocol.h"
#include "base/activity_log.h"
#include "base/console.h"
#include "base/contain_fault.h"
#include "base/threads.h"
#include "base/unix_socket.h"

namespace quorv {
namespace {

// Each connection has a thread of its own, so a silent client holds only
// that one, and only this long, while others are served; commands still run
// one at a time under the state lock. Past kMaxClients at once (a script
// gone wild, or clients that connect and say nothing), a newcomer is told
// the console is busy instead of queueing threads without bound.
constexpr auto kClientTimeout = std::chrono::seconds(1);
// A backup runs for minutes on a large world and tells its client how it
// goes every few seconds; a client that takes this long to read a line has
// gone, and the backup stops.
constexpr auto kBackupClientTimeout = std::chrono::seconds(30);
constexpr int kMaxClients = 16;
// Closing a local socket with unread input would reset the connection and
// take the reply with it, so what a client sent past its line is read and
// dropped first, up to this much.
constexpr std::size_t kDrainCap = 64 * 1024;

// The operator (and the audit line) is told "done" only once the change is
// on disk; the wait runs outside the state lock, so game servers go on
// meanwhile. Reports answer from memory without waiting.
AdminReply answer(World& world, std::time_t started_at, std::string_view line, const AdminCaller& caller) {
  AdminAnswer answer{admin_error("erro interno"), false};
  std::uint64_t needs = 0;
  {
    RequestScope request(world);
    AdminContext ctx{world, started_at, std::time(nullptr), caller};
    const auto command = [&]() REQUIRES(world.lock) {
      ctx.world.lock.assert_held();
      answer = run_admin_command(ctx, line);
    };
    if (const auto fault = contain_fault(command)) {
      say_err("AVISO: erro interno no console de administração: {}", *fault);
      answer = {admin_error("erro interno"), false};
    }
    needs = request.finish();
  }
  if (answer.waitsForDisk) world.durability.wait_durable(needs);
  if (answer.auditLevel != LogLevel::kInfo) {
    log_refused_command(answer.audit);
  } else if (!answer.audit.empty()) {
    log_line(answer.audit);
  }
  return std::move(answer.reply);
}

// Runs outside the state lock, which the backup takes only for an instant;
// its progress goes out as body lines while it works.
AdminReply backup(int fd, World& world, std::string_view line, const AdminCaller& caller) {
  set_socket_timeout(fd, kBackupClientTimeout);
  AdminReply reply;
  const auto progress = [fd](std::string_view text) { return write_all(fd, encode_admin_body_line(text)); };
  if (const auto fault = contain_fault([&] { reply = take_backup(world, line, caller, progress); })) {
    say_err("AVISO: erro interno no console de administração: {}", *fault);
    reply = admin_error("erro interno");
  }
  return reply;
}

void serve(int fd, World& world, std::time_t started_at) {
  set_socket_timeout(fd, kClientTimeout);
  const std::optional<std::string> line = read_line(fd, kMaxRequestLine);
  AdminReply reply = admin_error("linha inválida");
  AdminCaller caller{peer_uid(fd), std::nullopt};
  const std::optional<std::string_view> request = line ? take_sudo_user(*line, caller) : std::nullopt;
  if (request && is_backup_request(*request)) {
    reply = backup(fd, world, *request, caller);
  } else if (request) {
    reply = answer(world, started_at, *request, caller);
  }
  if (write_all(fd, encode_admin_reply(reply))) {
    ::shutdown(fd, SHUT_WR);
    static_cast<void>(read_to_end(fd, kDrainCap));
  }
  ::close(fd);
}

[[noreturn]] void console_loop(int listener, World& world, std::time_t started_at) {
  static std::atomic<int> clients = 0;
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors repeats at once while the client stays queued.
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (clients.fetch_add(1) >= kMaxClients) {
      clients.fetch_sub(1);
      set_socket_timeout(fd, kClientTimeout);
      static_cast<void>(write_all(fd, encode_admin_reply(admin_error("console ocupado, tente de novo"))));
      ::close(fd);
      continue;
    }
    spawn_detached([fd, &world, started_at] {
      serve(fd, world, started_at);
      clients.fetch_sub(1);
    });
  }
}

}  // namespace

void start_admin_console(World& world) {
  const Result<int> listener = listen_unix(world.settings.root / kAdminSocketName);
  if (listener.failed()) {
    say_err("AVISO: console de administração desligado ({}: {})", kAdminSocketName, listener.reason());
    return;
  }
  const std::time_t started_at = std::time(nullptr);
  spawn_detached([fd = *listener, &world, started_at] { console_loop(fd, world, started_at); });
}

}  // namespace quorv

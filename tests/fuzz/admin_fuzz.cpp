// Fuzz target: the admin console as a local client reaches it, request
// bytes through a real socket to the line reader, then the command table and
// every handler against one server world, and the reply through the wire
// form and back. The same bytes, read as a reply, go to quorvctl's reader.
//
// Input: a byte sets the scene (which sample accounts are online, whether
// wrong passwords lock accounts and whether "FUZZA" is locked), then up to
// kMaxRequests requests, each the bytes a client sends before it stops
// writing. Two sample accounts ("FUZZA" and "FUZZB") are on disk for every
// input, so commands naming them get past their first checks.
//
// A backup is taken through a gate that is already closed, as at an orderly
// stop: the request is read, checked and refused like any other, and no
// input makes the harness copy the world to a path of its choosing.
#include <fuzzer/FuzzedDataProvider.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "admin/admin_commands.h"
#include "admin/backup.h"
#include "base/unix_socket.h"
#include "fuzz/fuzz_dir.h"
#include "support/fresh_state.h"
#include "support/sample_account.h"
#include "world/world.h"

namespace {

using namespace quorv;

constexpr int kMaxRequests = 8;
// Past the line limit, so over-long lines and what follows a line are tried.
constexpr std::size_t kMaxRequestBytes = 2 * kMaxRequestLine;
constexpr std::time_t kStartedAt = 1'700'000'000;
constexpr std::time_t kNow = kStartedAt + 90'061;

constexpr int kOnlineA = 0;                        // slot 0, client 0, playing slot 0
constexpr int kOnlineB = 1 * kClientsPerSlot + 1;  // slot 1, client 1, not yet playing

struct Scene {
  std::unique_ptr<World> world = std::make_unique<World>();
  std::array<std::shared_ptr<OutboundQueue>, kServerSlots> queues;
  std::array<Account, 2> accounts{sample_account("FUZZA", 1), sample_account("FUZZB", 2)};
  BackupGate closedGate;
  BackupMeans backupMeans{*private_file_system(), closedGate};

  Scene() {
    for (int slot = 0; slot < kServerSlots; ++slot) {
      queues[slot] = std::make_shared<OutboundQueue>();
      world->outbox.register_queue(slot, queues[slot]);
    }
    static_cast<void>(closedGate.stop(std::chrono::seconds(0)));
  }
};

Scene& scene() {
  static Scene* w = [] {
    auto& dir = fuzzing::FuzzDir::enter();
    if (sodium_init() < 0) std::abort();
    auto* scene = new Scene;
    for (const Account& account : scene->accounts) {
      if (!scene->world->store.save_account(account)) std::abort();
    }
    dir.snapshot();
    return scene;
  }();
  return *w;
}

void set_scene(Scene& w, std::uint8_t flags) {
  World& s = *w.world;
  MutexLock guard(s.lock);
  s.serverSlots[0] = {1, 0, 1};
  s.serverSlots[1] = {1, 0, 1};
  const auto put_online = [&](int index, const Account& account, std::int32_t selected) REQUIRES(s.lock) {
    s.online.log_in(index, account, false);
    s.online.edit(index, [&](EntryFields entry) { entry.selectedCharacter = selected; });
  };
  if (flags & 1) put_online(kOnlineA, w.accounts[0], 0);
  if (flags & 2) put_online(kOnlineB, w.accounts[1], -1);
  if (flags & 4) {
    s.loginThrottle.set_rule({2, 600, 600});
    if (flags & 8) {
      s.loginThrottle.count_failure("FUZZA", kNow);
      s.loginThrottle.count_failure("FUZZA", kNow);
    }
  }
}

// The line the console's reader takes from what a client sent, through a
// socket pair as the real connection would deliver it.
std::optional<std::string> read_request(const std::vector<std::uint8_t>& sent) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  const std::string_view bytes(reinterpret_cast<const char*>(sent.data()), sent.size());
  if (!write_all(fds[0], bytes)) std::abort();
  ::shutdown(fds[0], SHUT_WR);
  std::optional<std::string> line = read_line(fds[1], kMaxRequestLine);
  ::close(fds[0]);
  ::close(fds[1]);
  if (line && (line->size() >= kMaxRequestLine || line->find('\n') != std::string::npos)) std::abort();
  return line;
}

// The console's steps for one line without its fault containment: a fault
// must reach the fuzzer, not turn into a console line. Nothing waits for
// the disk: the harness's store has no writer thread.
AdminReply answer(Scene& w, std::string_view line) {
  if (is_backup_request(line)) {
    return take_backup(*w.world, line, AdminCaller{.uid = 0}, [](std::string_view) { return true; }, w.backupMeans);
  }
  RequestScope request(*w.world);
  AdminContext ctx{*w.world, kStartedAt, kNow, AdminCaller{.uid = 0}};
  const AdminAnswer answer = run_admin_command(ctx, line);
  if (answer.audit.find('\n') != std::string::npos) std::abort();
  static_cast<void>(request.finish());
  return answer.reply;
}

// The client reads back what the server meant: the same outcome and
// message (line breaks in a message travel as spaces) and a body that
// travels unchanged once it has been through the wire form.
void check_reply(const AdminReply& reply) {
  const std::string sent = encode_admin_reply(reply);
  const std::optional<AdminReply> read = decode_admin_reply(sent);
  if (!read || read->ok != reply.ok) std::abort();
  std::string message = reply.message;
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (read->message != message) std::abort();
  if (encode_admin_reply(*read) != sent) std::abort();
}

void reset(Scene& w) {
  {
    MutexLock guard(w.world->lock);
    // "online" reads every entry, so a fresh table would fault in all of
    // its pages for each input: the one table stays, with the entries the
    // scene filled cleared (no command logs anyone in).
    w.world->online.clear(kOnlineA);
    w.world->online.clear(kOnlineB);
    testing::reset_all_but_online(*w.world);
  }
  for (const auto& queue : w.queues) queue->take_all();
  fuzzing::FuzzDir::enter().restore();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scene();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scene& w = scene();
  FuzzedDataProvider in(data, size);
  set_scene(w, in.ConsumeIntegral<std::uint8_t>());
  for (int n = 0; n < kMaxRequests && in.remaining_bytes() > 0; ++n) {
    const auto length = in.ConsumeIntegralInRange<std::size_t>(0, kMaxRequestBytes);
    const std::vector<std::uint8_t> sent = in.ConsumeBytes<std::uint8_t>(length);
    const std::optional<std::string> line = read_request(sent);
    check_reply(line ? answer(w, *line) : admin_error("linha inválida"));
    const auto read = decode_admin_reply(std::string_view(reinterpret_cast<const char*>(sent.data()), sent.size()));
    if (read) check_reply(*read);
  }
  reset(w);
  return 0;
}

// Fuzz target: request frames as sessions hand them to the dispatcher, run
// against one real server world, so every decoder and handler meets hostile
// indices, slots, lengths and names.
//
// Input: a few bytes set the scene (which server slots run a session, which
// sample accounts are online, whether a master password is deployed), then
// up to kMaxFrames deciphered frames, each from a server slot of its own
// choosing. Two sample accounts ("FUZZA", password "pw1", and "FUZZB",
// "pw2") are on disk for every input, so logins, saves and character
// requests get past their first checks.
#include <fuzzer/FuzzedDataProvider.h>
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "config/master_verifier.h"
#include "requests/dispatcher.h"
#include "requests/precheck.h"
#include "fuzz/fuzz_dir.h"
#include "world/sending.h"
#include "world/world.h"
#include "wire/requests.h"
#include "support/fresh_state.h"
#include "support/sample_account.h"

namespace {

using namespace quorv;

constexpr int kMaxFrames = 16;
constexpr std::size_t kMaxFrameBytes = 4096;  // beyond the longest request (CharacterSave, 3608)
constexpr std::string_view kMasterPassword = "Mestre-2024";

// Where the scene puts the sample accounts online.
constexpr int kOnlineA = 0;                       // slot 0, client 0, playing slot 0
constexpr int kOnlineB = 1 * kClientsPerSlot + 1;  // slot 1, client 1, not yet playing

struct Scene {
  std::unique_ptr<World> world = std::make_unique<World>();
  std::array<std::shared_ptr<OutboundQueue>, kServerSlots> queues;
  std::array<Account, 2> accounts{sample_account("FUZZA", 1), sample_account("FUZZB", 2)};
  std::string masterLine;

  Scene() {
    for (int slot = 0; slot < kServerSlots; ++slot) {
      queues[slot] = std::make_shared<OutboundQueue>();
      world->outbox.register_queue(slot, queues[slot]);
    }
    masterLine = MasterVerifier::make(kMasterPassword).line();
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

// Every decoder on every frame: each must stay inside the frame whatever its
// length, not only the one its opcode selects.
void decode_all(std::span<const std::uint8_t> frame) {
  (void)decode_account_login(frame);
  (void)decode_character_create_blank(frame);
  (void)decode_character_create(frame);
  (void)decode_character_login(frame);
  (void)decode_character_delete(frame);
  (void)decode_save_body(frame);
  (void)decode_sub_character_create(frame);
  (void)decode_tempkey_request(frame);
  (void)decode_guild_create(frame);
  (void)decode_guild_set_value(frame);
  (void)decode_guild_set_text(frame);
  (void)decode_shop_purchase(frame);
  (void)decode_shop_set_stock(frame);
  (void)decode_server_info_report(frame);
  (void)decode_sapphire_change(frame);
  (void)decode_server_status_report(frame);
  (void)decode_notice_broadcast(frame);
  (void)decode_event_claim(frame);
  (void)decode_seal_open(frame);
  (void)decode_seal_info(frame);
  (void)decode_value_table_set(frame);
  (void)decode_token_check(frame);
}

void set_scene(Scene& w, FuzzedDataProvider& in) {
  World& s = *w.world;
  const auto flags = in.ConsumeIntegral<std::uint8_t>();
  const auto open = in.ConsumeIntegral<std::uint16_t>();
  for (int slot = 0; slot < kServerSlots; ++slot) {
    if ((open >> slot) & 1) s.serverSlots[slot] = {1, 0, 1};
  }
  for (int i = 0; i < 4; ++i) s.settings.classTemplates.push_back(w.accounts[0].characters[i]);
  if (flags & 1) s.settings.masterPassword.configure(w.masterLine);
  const auto put_online = [&](int index, const Account& account, std::int32_t selected) {
    s.online.log_in(index, account, false);
    s.online.edit(index, [&](EntryFields entry) { entry.selectedCharacter = selected; });
  };
  if (flags & 2) put_online(kOnlineA, w.accounts[0], 0);
  if (flags & 4) put_online(kOnlineB, w.accounts[1], -1);
}

// The dispatcher's steps without its fault containment: a fault a handler
// raises must reach the fuzzer, not turn into a console line.
void handle(Scene& w, int slot, std::span<const std::uint8_t> frame) {
  decode_all(frame);
  const Precheck precheck = precheck_frame(*w.world, frame);
  const RequestKind* kind = request_kind_of(frame);
  if (kind == nullptr) return;
  const std::uint16_t client = frame_client_id(frame);
  Request request{*w.world, slot, frame, kind->opcode, client, slot * kClientsPerSlot + client, precheck};
  kind->handle(request);
}

// Every queued frame is whole and finished: its size field is its length and
// its checksum holds.
void check_sent(Scene& w) {
  for (const auto& queue : w.queues) {
    for (Frame& frame : queue->take_all()) {
      if (frame.size() < kHeaderSize || static_cast<std::size_t>(frame[0] | (frame[1] << 8)) != frame.size()) std::abort();
      if (decipher(frame, frame[2], w.world->settings.cipher) != frame[3]) std::abort();
    }
  }
}

void reset(Scene& w) {
  // A fresh table is a fresh zeroed mapping: only the entries an input used
  // were ever touched.
  w.world->online = OnlineTable();
  testing::reset_all_but_online(*w.world);
  fuzzing::FuzzDir::enter().restore();
}

}  // namespace

// The state is built before the first input, so its cost (the whole online
// table) never counts against an input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scene();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scene& w = scene();
  FuzzedDataProvider in(data, size);
  set_scene(w, in);
  for (int n = 0; n < kMaxFrames && in.remaining_bytes() > 0; ++n) {
    const int slot = in.ConsumeIntegralInRange(0, kServerSlots - 1);
    const auto length = in.ConsumeIntegralInRange<std::size_t>(0, kMaxFrameBytes);
    const std::vector<std::uint8_t> frame = in.ConsumeBytes<std::uint8_t>(length);
    handle(w, slot, frame);
  }
  check_sent(w);
  reset(w);
  return 0;
}

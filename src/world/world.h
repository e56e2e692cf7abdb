// The world: the one shared state of the server, split by who may touch it.
// The settings are fixed before the listener opens and read without any
// lock; everything else a request can change is guarded by the state lock,
// `World::lock`, and Clang's thread-safety analysis checks every access
// (GUARDED_BY on the fields, REQUIRES on the functions that touch them).
//
// Lock order: the state lock first, then the outbox's lock, the duty
// schedule's or the journal writer's; never the reverse. Those are only ever
// held inside their own classes' functions (world/outbox.h,
// base/duty_schedule.h, store/save_writer.h), and nobody waits for the disk
// or the network while holding the state lock. docs/ARCHITECTURE.md draws
// the threads around it.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/duty_schedule.h"
#include "base/mutex.h"
#include "base/rng.h"
#include "base/thread_annotations.h"
#include "config/master_password.h"
#include "config/server_config.h"
#include "records/guild.h"
#include "records/limits.h"
#include "records/records.h"
#include "records/shop.h"
#include "store/durability.h"
#include "store/store.h"
#include "wire/frame.h"
#include "world/login_throttle.h"
#include "world/outbox.h"
#include "world/online_table.h"

namespace quorv {

// The slot's user count is kept by the online table beside its entries
// (OnlineTable::user_count).
struct ServerSlot {
  std::uint32_t inUse;   // 0 = free
  std::uint32_t statusWord;
  std::uint8_t open;     // 1 while the session runs
  bool is_open() const { return inUse != 0 && open == 1; }
};

// Constant after start-up: read without the lock. Written only by the main
// thread before the listener opens.
struct Settings {
  // The working directory: every file the server reads or writes lies below
  // it.
  std::filesystem::path root = ".";
  std::string configuredAddress;
  std::uint32_t port = kDefaultPort;
  std::int32_t serverIndex = -1;
  ServerList serverList;
  std::vector<Player> classTemplates;
  CipherTable cipher;
  bool cipherFromFile = false;  // cipher.bin, else the built-in table
  // Thread safe by itself: sessions check it without the lock.
  MasterPassword masterPassword;
  // The operators' panel (server/panel.h); off when absent.
  std::optional<PanelAddress> panel;
  std::string version;  // of the build, for the panel
};

class World {
 public:
  // Every file below `root`, which tests point at a scratch folder.
  explicit World(const std::filesystem::path& root = ".") : store(root) { settings.root = root; }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Constant after start-up: read without the lock.
  Settings settings;

  // The slots' outbound queues. Thread safe by itself; frames are finished
  // under the state lock (world/sending.h) and queued here.
  Outbox outbox;

  // When each periodic duty of the housekeeping thread last ran. Thread safe
  // by itself: due duties are picked before the state lock is taken.
  DutySchedule duties;

  // The state lock: guards every field below. A request, a round of the
  // periodic duties and a console command each hold it for their whole
  // change.
  mutable Mutex lock;

  std::int32_t sapphire GUARDED_BY(lock) = 0;
  std::int32_t lastSeal GUARDED_BY(lock) = 1;

  std::array<ServerSlot, kServerSlots> serverSlots GUARDED_BY(lock){};
  // The game server's address on each slot in use, for the operators.
  std::array<std::string, kServerSlots> slotPeers GUARDED_BY(lock);
  // When each slot in use was claimed, for the panel.
  std::array<std::time_t, kServerSlots> slotSince GUARDED_BY(lock){};
  OnlineTable online GUARDED_BY(lock);

  std::vector<std::int16_t> valueTable1 GUARDED_BY(lock) = std::vector<std::int16_t>(65535);
  std::vector<std::int16_t> valueTable2 GUARDED_BY(lock) = std::vector<std::int16_t>(65535);
  ShopTable shops GUARDED_BY(lock){};
  std::map<std::uint32_t, Guild> guilds GUARDED_BY(lock);
  // Each server slot's entry of the server information table.
  std::array<std::array<std::uint8_t, 20>, kServerSlots> serverInfo GUARDED_BY(lock){};

  // The weekly event claim: the slot holding it (kNoClaimHolder while
  // nobody does) and the 16 bytes its claim carried.
  std::int32_t eventClaimHolder GUARDED_BY(lock) = kNoClaimHolder;
  std::array<std::uint8_t, 16> eventClaim GUARDED_BY(lock){};

  // The latest clock reading of the weekly check, never moved back, so a
  // clock set back cannot hand the weekly reset the same Wednesday twice.
  // Nothing before the first check.
  std::optional<std::time_t> lastWeeklyCheck GUARDED_BY(lock);

  // Import files left waiting by the last run of their folder, so each
  // waiting file is reported (and its player told) once.
  struct WaitingImport {
    std::string reason;
    std::filesystem::file_time_type written;  // a file written anew is a new file
  };
  std::map<std::filesystem::path, WaitingImport> waitingImports GUARDED_BY(lock);

  // Wrong passwords per account, when BloqueioLogin is set.
  LoginThrottle loginThrottle GUARDED_BY(lock);

  // Key selectors and the small random numbers of the protocol.
  Rng rng GUARDED_BY(lock);

  // Frames finished while a RequestScope is open, for their slots: they
  // reach the outbox when it finishes, each needing every change the scope
  // made durable first, so no game server hears of a change (a cash
  // delivery, a relayed value) that a crash could still undo or repeat.
  struct HeldFrame {
    int slot;
    Frame frame;
  };
  std::vector<HeldFrame> scopeFrames GUARDED_BY(lock);
  bool inScope GUARDED_BY(lock) = false;

  ConfigValues config_values() const REQUIRES(lock) { return {sapphire, lastSeal}; }

  // The account files below the working directory. Not thread safe by
  // itself, so guarded by the state lock like the rest.
  AccountStore store GUARDED_BY(lock);

  // The store's thread-safe side, for use without the state lock: waiting
  // for durability, settling imports, the counters.
  Durability durability{store};
};

// One request's hold on the world: takes the state lock and opens the
// store's group for the changes the request makes (AccountStore::
// start_request). finish() closes the group and answers the number the
// replies it led to must wait for; the caller waits for it once the scope
// has released the lock, so no other request ever waits for the disk.
class SCOPED_CAPABILITY RequestScope {
 public:
  explicit RequestScope(World& world) ACQUIRE(world.lock);
  ~RequestScope() RELEASE();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

  [[nodiscard]] std::uint64_t finish();

 private:
  World& world_;
  bool finished_ = false;
};

}  // namespace quorv

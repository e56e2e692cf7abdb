// The one shared state of the server, split by who may touch it.
//
// Lock order: the state lock first, then the outbox's lock; never the
// reverse. The outbox lock is only ever held inside the outbox's own
// functions (world/outbox.h).
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/rng.h"
#include "config/master_password.h"
#include "config/server_config.h"
#include "records/guild.h"
#include "records/limits.h"
#include "records/records.h"
#include "records/shop.h"
#include "store/store.h"
#include "wire/frame.h"
#include "world/login_throttle.h"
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

struct ServerState {
  // Every file below `root`, which tests point at a scratch folder.
  explicit ServerState(const std::filesystem::path& root = ".") : store(root) { settings.root = root; }

  Settings settings;

  // The lock that guards everything below it.
  std::mutex lock;

  // Guarded by the state lock.
  std::int32_t sapphire = 0;
  std::int32_t lastSeal = 1;

  std::array<ServerSlot, kServerSlots> serverSlots{};
  // The game server's address on each slot in use, for the operators.
  std::array<std::string, kServerSlots> slotPeers;
  // When each slot in use was claimed, for the panel.
  std::array<std::time_t, kServerSlots> slotSince{};
  OnlineTable online;

  std::vector<std::int16_t> valueTable1 = std::vector<std::int16_t>(65535);
  std::vector<std::int16_t> valueTable2 = std::vector<std::int16_t>(65535);
  ShopTable shops{};
  std::map<std::uint32_t, Guild> guilds;
  // Each server slot's entry of the server information table.
  std::array<std::array<std::uint8_t, 20>, kServerSlots> serverInfo{};

  // The weekly event claim: the slot holding it (kNoClaimHolder while
  // nobody does) and the 16 bytes its claim carried.
  std::int32_t eventClaimHolder = kNoClaimHolder;
  std::array<std::uint8_t, 16> eventClaim{};

  // Housekeeping passes run so far; the periodic duties count on it.
  std::int32_t housekeepingPasses = 0;
  // The latest clock reading of a housekeeping pass, never moved back, so a
  // clock set back cannot hand the weekly reset the same Wednesday twice.
  // Nothing before the first pass.
  std::optional<std::time_t> lastPassTime;

  // Import files left waiting by the last pass that saw them, so each
  // waiting file is reported (and its player told) once.
  struct WaitingImport {
    std::string reason;
    std::filesystem::file_time_type written;  // a file written anew is a new file
  };
  std::map<std::filesystem::path, WaitingImport> waitingImports;

  // Wrong passwords per account, when BloqueioLogin is set.
  LoginThrottle loginThrottle;

  // Key selectors and the small random numbers of the protocol.
  Rng rng;

  ConfigValues config_values() const { return {sapphire, lastSeal}; }

  // The account files below the working directory. Not thread safe by
  // itself, so guarded by the state lock like the rest.
  AccountStore store;
};

// Runs the work under the state lock as one request and answers the number
// the replies it led to must wait for (AccountStore::finish_request); the
// caller waits for it once the lock is released, so no other request ever
// waits for the disk.
template <typename Work>
std::uint64_t run_as_request(ServerState& state, Work&& work) {
  std::lock_guard guard(state.lock);
  state.store.start_request();
  work();
  return state.store.finish_request();
}

}  // namespace quorv

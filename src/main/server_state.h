// The one shared state of the server. Everything here is guarded by the state
// lock (ServerState::lock) except what is marked otherwise.
//
// Lock order: the state lock first, then the SenderTable lock; never the
// reverse. The SenderTable lock is only ever held inside send_to_slot,
// register_queue and unregister_queue.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/master_password.h"
#include "filedb/records.h"
#include "filedb/store.h"
#include "packets/frame.h"

namespace quorv {

inline constexpr int kServerSlots = 10;
// The weekly claim's value while no server slot holds it: one past the last
// slot, so it can never be mistaken for a holder.
inline constexpr std::int32_t kNoClaimHolder = 10;
inline constexpr int kClientsPerSlot = 1000;
// One block of 1000 entries per server slot, so every slot's players have an
// entry: account index = slot * 1000 + client id.
inline constexpr int kOnlineEntries = kServerSlots * kClientsPerSlot;

inline constexpr int slot_of_index(int index) { return index / kClientsPerSlot; }
inline constexpr int client_of_index(int index) { return index % kClientsPerSlot; }

struct Guild {
  std::int32_t fame = 0;
  std::uint8_t kingdom = 0;
  std::int32_t citizen = 0;
  std::int32_t guildValue = 0;
  std::string name, sub1, sub2, sub3;
};

struct ShopEntry {
  std::uint32_t price;
  std::int32_t loop;
  std::int32_t avaible;  // the stock; -1 = unlimited
  Item item;             // itemId 0 = empty place
};

inline constexpr int kShops = 10;
inline constexpr int kShopPlaces = 27;

struct ServerSlot {
  std::uint32_t inUse;   // 0 = free
  std::uint32_t userCount;
  std::uint32_t statusWord;
  std::uint8_t open;     // 1 while the session runs
  bool is_open() const { return inUse != 0 && open == 1; }
};

struct AccountSlot {
  Account account;
  std::int32_t selectedCharacter;  // -1 after login, 0..3 once playing
  std::uint8_t online;
  std::uint8_t masterLogin;
};

struct ServerState {
  // Not a field of the state itself: the lock that guards everything below.
  std::mutex lock;

  // Configuration.
  std::string configuredAddress;
  std::uint32_t port = 7514;
  std::int32_t serverIndex = -1;
  std::array<std::array<std::string, 5>, 10> serverList;
  std::int32_t sapphire = 0;
  std::int32_t lastSeal = 1;

  std::array<ServerSlot, kServerSlots> serverSlots{};
  std::vector<AccountSlot> online = std::vector<AccountSlot>(kOnlineEntries);
  std::vector<Player> classTemplates;

  std::vector<std::int16_t> valueTable1 = std::vector<std::int16_t>(65535);
  std::vector<std::int16_t> valueTable2 = std::vector<std::int16_t>(65535);
  std::array<std::array<ShopEntry, kShopPlaces>, kShops> shops{};
  std::map<std::uint32_t, Guild> guilds;
  std::array<std::uint8_t, 16> requestBlock{};
  std::array<std::array<std::uint8_t, 20>, kServerSlots> serverEntries{};
  std::int32_t passCounter = 0;
  // The latest clock reading of an import pass, never moved back, so a clock
  // set back cannot hand the weekly reset the same Wednesday twice. Nothing
  // before the first pass.
  std::optional<std::time_t> lastPassTime;
  // The server slot holding the weekly claim, or kNoClaimHolder.
  std::int32_t resetValue = kNoClaimHolder;

  // Link with the game servers. The table is fixed after start-up and read
  // without the lock by the sessions; the generator needs the lock.
  CipherTable cipher;
  Rng rng;

  // Master login (off until configured). Thread safe by itself: sessions
  // check it without the lock.
  MasterPassword masterPassword;

  // The account files below the working directory.
  AccountStore store{"."};
};

}  // namespace quorv

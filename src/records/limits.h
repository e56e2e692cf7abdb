// The fixed sizes of the world, shared by every layer: how many game servers
// may connect, how many players each may hold, and the protocol's field
// widths that more than one part of the server must agree on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorv {

inline constexpr int kServerSlots = 10;
inline constexpr int kClientsPerSlot = 1000;
// One block of 1000 online entries per server slot, so every slot's players
// have an entry: account index = slot * 1000 + client id.
inline constexpr int kOnlineEntries = kServerSlots * kClientsPerSlot;

inline constexpr int slot_of_index(int index) { return index / kClientsPerSlot; }
inline constexpr int client_of_index(int index) { return index % kClientsPerSlot; }

// The weekly claim's value while no server slot holds it: one past the last
// slot, so it can never be mistaken for a holder.
inline constexpr std::int32_t kNoClaimHolder = kServerSlots;

inline constexpr std::uint32_t kDefaultPort = 7514;

// A login carries at most 12 password bytes, so a longer stored password
// could never match.
inline constexpr std::size_t kPasswordBytes = 12;
inline constexpr std::size_t kTokenBytes = 6;

// Guild ids a game server may ask about: 0 to 39.
inline constexpr std::uint32_t kLastGuildId = 39;

}  // namespace quorv

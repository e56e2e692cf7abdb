#include "requests/friend_list.h"

#include <array>

#include "world/character_rules.h"
#include "requests/reply.h"
#include "wire/replies.h"

namespace quorv {
namespace {

// The character an entry plays, or nothing while none is chosen. Accounts
// with access are kept out of sight.
const Player* visible_character(const OnlineEntry& entry) {
  if (entry.online != 1 || entry.account.access != 0 || !valid_character_slot(entry.selectedCharacter)) {
    return nullptr;
  }
  return &entry.account.characters[static_cast<std::size_t>(entry.selectedCharacter)];
}

using Friends = std::array<TextField<16>, kFriends>;

// For each friend place, the server slot + 1 of the first entry (in index
// order) playing a character of exactly that name, else 0. One walk over the
// table serves all thirty places: the table is large and this runs under the
// state lock.
std::array<std::uint8_t, kFriends> friend_channels(const ServerState& state, const Friends& friends) {
  std::array<std::uint8_t, kFriends> channels{};
  for (std::size_t index = 0; index < state.online.size(); ++index) {
    const Player* character = visible_character(state.online[index]);
    if (character == nullptr) continue;
    for (std::size_t i = 0; i < kFriends; ++i) {
      if (channels[i] == 0 && !friends[i].empty() && character->base.name == friends[i]) {
        channels[i] = static_cast<std::uint8_t>(slot_of_index(static_cast<int>(index)) + 1);
      }
    }
  }
  return channels;
}

}  // namespace

void handle_friend_list_status(Request& request) {
  if (!request.index_in_table()) return;
  const Friends& friends = request.entry().account.friends;
  reply(request, build_friend_list_status_reply(request.clientId, friends, friend_channels(request.state, friends)));
}

}  // namespace quorv

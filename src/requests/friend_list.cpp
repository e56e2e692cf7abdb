#include "requests/friend_list.h"

#include <array>

#include "requests/reply.h"
#include "wire/replies.h"

namespace quorv {
namespace {

using Friends = std::array<TextField<16>, kFriends>;

// For each friend place, the server slot + 1 of the first entry (in index
// order) playing a character of exactly that name, else 0.
std::array<std::uint8_t, kFriends> friend_channels(const World& world, const Friends& friends) REQUIRES(world.lock) {
  std::array<std::uint8_t, kFriends> channels{};
  for (std::size_t i = 0; i < kFriends; ++i) {
    if (friends[i].empty()) continue;
    if (const auto index = world.online.find_character(friends[i])) {
      channels[i] = static_cast<std::uint8_t>(slot_of_index(*index) + 1);
    }
  }
  return channels;
}

}  // namespace

void handle_friend_list_status(Request& request) {
  if (!request.index_in_table()) return;
  const Friends& friends = request.entry().account.friends;
  reply(request, build_friend_list_status_reply(request.clientId, friends, friend_channels(request.world, friends)));
}

}  // namespace quorv

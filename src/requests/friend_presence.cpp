#include "requests/friend_presence.h"

#include "world/sending.h"
#include "wire/replies.h"

namespace quorv {
namespace {

constexpr std::int32_t kCameOnline = 1;
constexpr std::int32_t kWentOffline = 2;

}  // namespace

void announce_online(Request& request, const Player& character) {
  // Channel 0 means "not online", so channels count server slots from 1.
  broadcast(request.world, build_friend_presence(character.base.name, kCameOnline, request.serverSlot + 1));
}

void announce_offline(Request& request, const Player& character) {
  broadcast(request.world, build_friend_presence(character.base.name, kWentOffline, 0));
}

}  // namespace quorv
